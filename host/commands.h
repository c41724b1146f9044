/*
 * Carries one command line's choices to the commands: an empty `sheet` asks for no contact sheet,
 * and `memory` has the clip read whole first.
 */
#pragma once

#include <windows.h>

#include <string>

#include "host/host_session.h"

struct CommandLine {
    std::string command;
    std::string clip;
    std::string out_dir;
    std::string sheet;
    bool memory = false;
    bool json = false;
    LONG page = -1;              // -1: every page
    SettingsOverride settings;
};

// Each returns the process's exit code.
int RunInfoCommand(const CommandLine& line);
int RunDecodeCommand(const CommandLine& line);
int RunOptionsCommand(const CommandLine& line);
