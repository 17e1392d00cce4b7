// The subcommands of the qbx program; each lives in its own source.
#pragma once
#include <CLI/CLI.hpp>

void addInfoCommand(CLI::App& app);
void addInstallCommand(CLI::App& app);
void addObjectCommand(CLI::App& app);
void addSceneCommand(CLI::App& app);
void addTitleCommand(CLI::App& app);
void addRenderCommand(CLI::App& app);
void addBenchCommand(CLI::App& app);
void addScenesCommand(CLI::App& app);
void addPanelCommand(CLI::App& app);
