#pragma once

// Helpers shared by the benchmark, the soak run and the hostile-input host:
// a loaded plug-in with its own settings branch, timing and process figures.

#include <windows.h>

#include <string>
#include <vector>

#include "core/records.h"
#include "host/host_image.h"
#include "host/plugin_library.h"
#include "host/temp_copies.h"

namespace bench {

double NowMs();
double Median(std::vector<double> values);

// Private bytes in use now.
SIZE_T PrivateBytes();

// The highest private bytes seen from construction to Stop().
class PeakSampler {
public:
    PeakSampler();
    ~PeakSampler();
    SIZE_T Stop();
    struct State;

private:
    State* state_;
};

// A temporary folder of this process's own (named after `purpose` and the
// process id), made the process's TMP and TEMP, so that only the plug-in's
// copies for this run are counted there. Returned with a trailing backslash.
std::string UseOwnTemporaryFolder(const char* purpose);

// Settings branch HKCU\Software\CLIPDEC-bench\<product>\PlugIns\CLIPDEC.
std::string KeyPath(const std::string& product);
void SetSetting(const std::string& product, const char* name, DWORD value);
void DeleteSettings(const std::string& product);

// The plug-in beside the program, loaded and initialised with the branch of
// `product`. False (with a message on stderr) when it cannot be had.
bool LoadPlugin(const std::string& product, PluginExports* api, HMODULE* module);

}  // namespace bench
