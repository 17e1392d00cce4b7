// qbx: a host for the qbx title effects on the command line.
#include <CLI/CLI.hpp>

#include "commands.h"
#include "plugins.h"

int main(int argc, char** argv) {
    useDefaultVlhome();
    CLI::App app{"qbx: 3D title effects for video"};
    app.require_subcommand(1);
    addInfoCommand(app);
    addInstallCommand(app);
    addObjectCommand(app);
    addSceneCommand(app);
    addTitleCommand(app);
    addRenderCommand(app);
    addBenchCommand(app);
    addScenesCommand(app);
    addPanelCommand(app);
    // A word that names no command would otherwise only be told that a
    // command is required.
    if (argc > 1 && argv[1][0] != '-') {
        bool known = false;
        std::string names;
        for (const CLI::App* command : app.get_subcommands({})) {
            known = known || command->check_name(argv[1]);
            names += (names.empty() ? "" : ", ") + command->get_name();
        }
        if (!known) {
            std::fprintf(stderr, "qbx: no command '%s'; the commands are %s (qbx --help)\n", argv[1], names.c_str());
            return 1;
        }
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::RuntimeError& error) {
        // A command's own status (1 for an error, 130 or 143 when stopped).
        return error.get_exit_code();
    } catch (const CLI::ParseError& error) {
        // Help is a success; every other problem is exit status 1.
        return app.exit(error) == 0 ? 0 : 1;
    }
    return 0;
}
