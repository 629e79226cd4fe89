/* Starts a Windows program with a command line exactly as given and returns its exit code.
 *
 * "wine program args..." quotes every Unix argument again, which 1C, parsing its own command line,
 * does not understand; and a password on a Unix command line is readable by every local user. So
 * the whole line (the quoted program first, in the ANSI code page) comes on standard input.
 * An empty line starts nothing: Meridex runs that first to let Wine set up the prefix.
 *
 * Exit code: 0 when the program ended with 0, 1..254 for its other codes (never 0 for a failure),
 * 255 when it could not be started. */
#include <stdio.h>
#include <windows.h>

enum
{
    kMaxLine = 32767,
    kLaunchFailed = 255
};

static char line[kMaxLine + 2];

int main(void)
{
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD total = 0;
    for (;;) {
        DWORD got = 0;
        if (total > kMaxLine) {
            fputs("meridex-launch: command line too long\n", stderr);
            return kLaunchFailed;
        }
        if (!ReadFile(input, line + total, (DWORD)sizeof line - 1 - total, &got, NULL) || got == 0)
            break;
        total += got;
    }
    while (total > 0 && (line[total - 1] == '\n' || line[total - 1] == '\r'))
        --total;
    line[total] = '\0';
    if (total == 0)
        return 0;

    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process;
    const BOOL started = CreateProcessA(NULL, line, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process);
    const DWORD error = GetLastError();
    /* The line holds the password: it stays no longer than needed. */
    SecureZeroMemory(line, sizeof line);
    if (!started) {
        fprintf(stderr, "meridex-launch: CreateProcess failed, error %lu\n", (unsigned long)error);
        return kLaunchFailed;
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    if (!GetExitCodeProcess(process.hProcess, &code))
        code = 1;
    CloseHandle(process.hProcess);
    if (code == 0)
        return 0;
    /* Unix keeps 8 bits of an exit status: a code such as 0x100 must not read as success. */
    code &= 0xff;
    return code == 0 || code == kLaunchFailed ? 254 : (int)code;
}
