// cliphost as a user runs it, on clips far larger than a 32-bit process can
// hold: by name it keeps only the bytes the loader is asked for; in memory it
// needs one block of the file's size, and says so when there is none.

#include <string>
#include <vector>

#include "support/avi_writer.h"
#include "support/plugin_host.h"

namespace {

constexpr uint64_t kMegabyte = uint64_t(1) << 20;

// The writer's clip followed by zero bytes up to `total`: a hole in a sparse
// file, so that a clip of gigabytes costs neither time nor disk. Wine's
// AVIFile reads the first RIFF and nothing after it.
bool WriteSparseClip(const std::string& path, const test_avi::ClipLayout& clip, uint64_t total)
{
    std::vector<uint8_t> bytes = test_avi::WriteAvi(clip);
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    LARGE_INTEGER end;
    end.QuadPart = LONGLONG(total);
    bool ok = WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size() &&
              SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    return ok;
}

struct HostRun {
    DWORD exit_code = 0xFFFFFFFF;
    std::string output;  // stdout and stderr together
};

HostRun RunCliphost(const std::string& arguments, const std::string& log_path)
{
    HostRun run;
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE log = CreateFileA(log_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE)
        return run;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = log;
    startup.hStdError = log;
    PROCESS_INFORMATION process = {};
    std::string command = "\"" + ExeDirectory() + "cliphost.exe\" " + arguments;
    if (CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0)
            GetExitCodeProcess(process.hProcess, &run.exit_code);
        else
            TerminateProcess(process.hProcess, 0xFFFFFFFF);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(log);
    std::vector<uint8_t> bytes;
    ReadWholeFile(log_path, &bytes);
    run.output.assign(bytes.begin(), bytes.end());
    return run;
}

}  // namespace

TEST(Cliphost, BigClipsByNameAndInMemory)
{
    std::string dir = ScratchDirectory();
    ASSERT_FALSE(dir.empty());
    // The staged copy of a memory-only image goes to this test's own folder.
    SetEnvironmentVariableA("TMP", dir.c_str());
    SetEnvironmentVariableA("TEMP", dir.c_str());

    const test_avi::ClipLayout clip{test_avi::VideoStream(64, 48, 24, 10)};
    struct File {
        const char* name;
        uint64_t size;
    } files[] = {{"600mb.avi", 600 * kMegabyte}, {"3gb.avi", 3072 * kMegabyte}, {"5gb.avi", 5120 * kMegabyte}};
    for (const File& file : files)
        ASSERT_TRUE(WriteSparseClip(dir + file.name, clip, file.size)) << file.name;

    const char kSize[] = "size:   64 x 48 pixels";
    struct Case {
        const char* file;
        const char* mode;
        DWORD exit_code;
        const char* expected;
        // Whether a 600 MB block can be had in a 32-bit process depends on
        // the platform's address space (Wine 8 has one, Wine 10 not): where
        // it cannot, the clear refusal is the right outcome.
        bool block_may_be_missing;
    } cases[] = {
        {"600mb.avi", "", 0, kSize, false},
        {"600mb.avi", " --memory", 0, kSize, true},
        // Beyond what a 32-bit process can hold at all.
        {"3gb.avi", "", 0, kSize, false},
        {"3gb.avi", " --memory", 2, "is too large to hold in memory", false},
        // Past the image record's 32-bit size: passed with the size clamped.
        {"5gb.avi", "", 0, kSize, false},
        {"5gb.avi", " --memory", 2, "is too large to hold in memory", false},
    };
    for (const Case& c : cases) {
        HostRun run = RunCliphost("info \"" + dir + c.file + "\"" + c.mode, dir + "cliphost.txt");
        if (c.block_may_be_missing && run.exit_code == 2) {
            EXPECT_NE(run.output.find("is too large to hold in memory"), std::string::npos) << run.output;
            continue;
        }
        EXPECT_EQ(run.exit_code, c.exit_code) << c.file << c.mode << "\n" << run.output;
        EXPECT_NE(run.output.find(c.expected), std::string::npos) << c.file << c.mode << "\n" << run.output;
    }
    EXPECT_EQ(CountTempCopies(), 0);

    for (const File& file : files)
        DeleteFileA((dir + file.name).c_str());
    DeleteFileA((dir + "cliphost.txt").c_str());
    RemoveDirectoryA(dir.c_str());
}
