// cliphost: a command-line host that drives CLIPDEC.dll the way the viewer
// does, to look at clips, decode their pages and edit the settings.

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host/commands.h"

namespace {

const char kUsage[] =
    "usage:\n"
    "  cliphost info CLIP [--memory] [--json] [settings]\n"
    "  cliphost decode CLIP --out DIR [--memory] [--page N] [--sheet FILE.bmp] [--json] [settings]\n"
    "  cliphost options\n"
    "settings, written to the plug-in's key before the command runs:\n"
    "  --animate N   animation mode with N frames\n"
    "  --speed N     animation speed, frames per second\n"
    "  --frame P     still-frame mode at P percent of the clip\n"
    "--memory hands the clip over as a memory-only image, as from an archive.\n";

// Accepts a decimal number only if it fills the whole text: "12" passes, while "12x" stops strtol
// at the x and fails, as does empty text. `value` is untouched on failure.
bool ParseNumber(const char* text, LONG* value)
{
    char* end = nullptr;
    long number = strtol(text, &end, 10);
    if (!*text || *end)
        return false;
    *value = number;
    return true;
}

// Fills `line` from the arguments, where a repeated option overwrites its earlier value. On false
// the line may be partly filled, and main prints the usage text instead of running a command.
bool Parse(int argc, char** argv, CommandLine* line)
{
    if (argc < 2)
        return false;
    line->command = argv[1];
    for (int i = 2; i < argc; ++i) {
        const char* arg = argv[i];
        // Null for the last argument, so an option that lacks its value matches no branch below
        // and ends in the final refusal.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!strcmp(arg, "--memory")) {
            line->memory = true;
        } else if (!strcmp(arg, "--json")) {
            line->json = true;
        } else if (!strcmp(arg, "--out") && value) {
            // The extra step over the value keeps the loop from reading it as the clip name.
            line->out_dir = value, ++i;
        } else if (!strcmp(arg, "--sheet") && value) {
            line->sheet = value, ++i;
        } else if (!strcmp(arg, "--page") && value) {
            // Zero is accepted, so pages can be counted from 0; "--page -1" parses as a number and
            // is then refused.
            if (!ParseNumber(value, &line->page) || line->page < 0)
                return false;
            ++i;
        } else if (!strcmp(arg, "--animate") && value) {
            if (!ParseNumber(value, &line->settings.animate_frames) || line->settings.animate_frames < 0)
                return false;
            ++i;
        } else if (!strcmp(arg, "--speed") && value) {
            if (!ParseNumber(value, &line->settings.speed) || line->settings.speed < 0)
                return false;
            ++i;
        } else if (!strcmp(arg, "--frame") && value) {
            if (!ParseNumber(value, &line->settings.frame_percent) || line->settings.frame_percent < 0)
                return false;
            ++i;
        } else if (arg[0] != '-' && line->clip.empty()) {
            // Only the first bare argument becomes the clip; a second one is refused, as is an
            // unknown option.
            line->clip = arg;
        } else {
            return false;
        }
    }
    // The command name is checked only now, after the options, because the clip and output
    // directory may come in any order.
    if (line->command == "info")
        return !line->clip.empty();
    if (line->command == "decode")
        return !line->clip.empty() && !line->out_dir.empty();
    return line->command == "options";
}

}  // namespace

// Exits with 2 when the arguments are refused, otherwise with whatever the command returns.
int main(int argc, char** argv)
{
    // A fault that nothing handles ends the process instead of waiting for a
    // debugger: this host runs from scripts.
    SetErrorMode(SEM_NOGPFAULTERRORBOX | SEM_FAILCRITICALERRORS);
    CommandLine line;
    if (!Parse(argc, argv, &line)) {
        fputs(kUsage, stderr);
        return 2;
    }
    if (line.command == "info")
        return RunInfoCommand(line);
    if (line.command == "decode")
        return RunDecodeCommand(line);
    // Parse lets only three commands through, so what remains here is "options".
    return RunOptionsCommand(line);
}
