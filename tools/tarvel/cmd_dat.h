// `tarvel dat`: writes, dumps and publishes big-order data files the way the
// separate data collector does, so that ddx, ddy, ddz and ddetime can be
// fed without it.
#pragma once

#include <CLI/CLI.hpp>

// Registers `dat` with its subcommands `write`, `dump` and `folder` and
// their callbacks. A failing subcommand prints its reason on standard error
// and makes the parse end with its exit status.
void AddDatCommand(CLI::App& app);
