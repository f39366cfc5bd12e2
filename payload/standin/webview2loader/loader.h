// The one export of the stand-in loader DLL.
#pragma once

#ifdef QUILLON_STANDIN_LOADER_BUILD
#define QUILLON_STANDIN_LOADER_API __declspec(dllexport)
#else
#define QUILLON_STANDIN_LOADER_API __declspec(dllimport)
#endif

constexpr int kStandinLoaderVersion = 1;

extern "C" QUILLON_STANDIN_LOADER_API int quillon_standin_loader_version();
