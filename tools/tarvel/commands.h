// The subcommands of the tarvel tool. Each file cmd_NAME.cpp adds one
// subcommand to the application; main() calls every hook in kCommands.
// A subcommand's callback reports bad input by throwing InputError, output
// failures by throwing OutputError, and another exit status by throwing
// ExitStatus (errors.h).
#pragma once

namespace CLI {
class App;
}

namespace tarvel::tool {

void AddRunCommand(CLI::App& app);
void AddChartCommand(CLI::App& app);
void AddScreenCommand(CLI::App& app);
void AddDemoCommand(CLI::App& app);
void AddListCommand(CLI::App& app);
void AddStructureCommand(CLI::App& app);
void AddReplayCommand(CLI::App& app);
void AddResampleCommand(CLI::App& app);
void AddStudyCommand(CLI::App& app);
void AddLevelsCommand(CLI::App& app);

}  // namespace tarvel::tool
