// Helper program: a stand-in for the main application. It records that it started, with the number of
// arguments it was given, in "punctr_started.txt" beside itself, and ends.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    char szPath[MAX_PATH + 32];
    DWORD n = GetModuleFileNameA(nullptr, szPath, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return 1;
    char* pSlash = std::strrchr(szPath, '\\');
    if (!pSlash) return 1;
    std::strcpy(pSlash + 1, "punctr_started.txt");
    if (FILE* f = std::fopen(szPath, "wb")) {
        std::fprintf(f, "arguments=%d\r\n", __argc - 1);
        std::fclose(f);
    }
    return 0;
}
