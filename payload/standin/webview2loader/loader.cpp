// Stand-in for the browser-control loader DLL that the real Quillon Host ships beside itself.
// It exists so that the stand-in host, like the real one, cannot start without a DLL of the
// payload next to it.
#define QUILLON_STANDIN_LOADER_BUILD
#include "loader.h"

int quillon_standin_loader_version() {
    return kStandinLoaderVersion;
}
