// Loads the plug-in it is given through the installed host library and
// prints the plug-in's about text and how many parameters it registered.
#include <cstdio>

#include "varnu_host/host.h"
#include "varnu_python_ids.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    try {
        varnu::host::Host host(argv[1]);
        host.global_setup();
        host.params_setup();
        const auto& folder = host.param(varnu::host::ParamRef::id(kIdFolder));
        std::printf("%s\nparameters: %zu; %s\n", host.about().message().c_str(), host.params().size(),
                    folder.name().c_str());
        host.global_setdown();
    } catch (const varnu::host::HostError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
