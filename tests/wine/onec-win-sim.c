/* A Windows stand-in for 1C:Enterprise 7.7 in batch mode, run by real Wine in the tests. It takes
 * its command line as 1C does (GetCommandLineA: CONFIG /D"base" /N"user" /P"password" /@"file"),
 * records it and the Titles it finds in its registry in the base folder, opens a window, reads the
 * parameter file through its Windows path and writes the log and the archives where 1C would.
 *
 * Files in the base folder: cmdline.txt (the command line, as received), titles.txt (one
 * "name=data" line per title), acp.txt (the ANSI code page), elapsed.txt (milliseconds from its start
 * to the end of its work, for the benchmark); knobs: Hang (sleep for ever after
 * opening the window), Hold (keep 1Cv7.DD open and sleep for ever, as a user in the base; no window),
 * ExitCode (a number: the exit code instead of 0).
 *
 * Exit codes: 0 done, 2 parameter file or log unusable, 3 command line not understood, 4 no
 * window (no display). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

/* An enum constant is a constant expression in C and can size the static arrays below, which a
   const int could not. */
enum
{
    kText = 4096
};

/* Static storage starts zeroed, so user stays an empty string when the command line has no /N.
   base has to be set before inBase or any function that uses it is called. */
static char base[MAX_PATH], user[kText], parameterFile[MAX_PATH];

/* The value of switch /X: either "quoted" or up to the next blank. */
static int switchValue(const char* line, char letter, char* value, size_t size)
{
    for (const char* p = line; (p = strchr(p, '/')) != NULL; ++p) {
        /* A switch counts only at the start of the line or after a blank, and its letter is
           case-sensitive. Looking for N in /D"Z:\b" /N"u", the first slash is passed over because
           D follows it; the second matches and gives u. */
        if (p[1] != letter || (p > line && p[-1] != ' '))
            continue;
        const char* start = p + 2;
        const char* end;
        if (*start == '"') {
            ++start;
            end = strchr(start, '"');
            if (!end)
                return 0;
        } else {
            end = strchr(start, ' ');
            if (!end)
                end = start + strlen(start);
        }
        /* Equal length is refused too, since the terminator needs a byte: a 260-byte buffer takes
           at most 259 characters. A value that is too long is a failure, never a shortened path. */
        if ((size_t)(end - start) >= size)
            return 0;
        memcpy(value, start, (size_t)(end - start));
        value[end - start] = '\0';
        return 1;
    }
    return 0;
}

/* path must have room for MAX_PATH bytes, as the size can't be seen through the pointer. */
static void inBase(char* path, const char* name)
{
    snprintf(path, MAX_PATH, "%s\\%s", base, name);
}

static int exists(const char* path)
{
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

/* Replaces an earlier file of that name. Binary mode keeps the bytes as they are, with no line-end
   conversion. */
static void writeFile(const char* name, const char* text)
{
    char path[MAX_PATH];
    inBase(path, name);
    FILE* file = fopen(path, "wb");
    if (file) {
        fputs(text, file);
        fclose(file);
    }
}

static void recordTitles(void)
{
    char path[MAX_PATH];
    inBase(path, "titles.txt");
    /* Created before the registry is opened, so a missing Titles key leaves an empty file rather
       than none. */
    FILE* file = fopen(path, "wb");
    if (!file)
        return;
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\1C\\1Cv7\\7.7\\Titles", 0, KEY_READ, &key)
        == ERROR_SUCCESS) {
        for (DWORD i = 0;; ++i) {
            char name[kText], data[kText];
            /* RegEnumValueA overwrites both sizes with the lengths it found, so they are set again
               on each pass. One byte of data is held back for the terminator added below, because
               registry strings need not carry one. */
            DWORD nameSize = sizeof name, dataSize = sizeof data - 1, type = 0;
            if (RegEnumValueA(key, i, name, &nameSize, NULL, &type, (BYTE*)data, &dataSize) != ERROR_SUCCESS)
                break;
            data[dataSize] = '\0';
            fprintf(file, "%s=%s\r\n", name, data);
        }
        RegCloseKey(key);
    }
    fclose(file);
}

static unsigned long crc32(const unsigned char* data, size_t size)
{
    unsigned long crc = 0xffffffffUL;
    for (size_t i = 0; i < size; ++i) {
        /* The CRC-32 that ZIP uses, one bit at a time. When the low bit is 1, 0 - 1 gives a mask
           of all ones and the polynomial is applied; when it is 0, the mask is 0 and only the
           shift remains. */
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320UL & (0UL - (crc & 1)));
    }
    return crc ^ 0xffffffffUL;
}

/* Low byte first, as ZIP requires, whatever the machine's own order: 0x1234 is written as 34 12. */
static void put16(FILE* file, unsigned value)
{
    fputc((int)(value & 0xff), file);
    fputc((int)((value >> 8) & 0xff), file);
}

/* The low half goes first, so 0x04034b50 becomes 50 4b 03 04, the "PK" that loadCode looks for. */
static void put32(FILE* file, unsigned long value)
{
    put16(file, (unsigned)(value & 0xffff));
    put16(file, (unsigned)(value >> 16));
}

/* A ZIP file with one stored entry "Exchange.dat". */
static int writeArchive(const char* path, const char* content)
{
    FILE* file = fopen(path, "wb");
    if (!file)
        return 0;
    const char name[] = "Exchange.dat";
    const size_t nameSize = sizeof name - 1, size = strlen(content);
    const unsigned long crc = crc32((const unsigned char*)content, size);
    /* Packed DOS values with a fixed moment, 5 March 2024, 12:00. The year counts from 1980, so it
       is stored as 44. */
    const unsigned dosTime = (12u << 11), dosDate = ((2024u - 1980u) << 9) | (3u << 5) | 5u;
    put32(file, 0x04034b50UL);
    /* Method 0 means stored, which is why the packed and unpacked sizes below are the same number. */
    put16(file, 20), put16(file, 0), put16(file, 0), put16(file, dosTime), put16(file, dosDate);
    put32(file, crc), put32(file, size), put32(file, size);
    put16(file, (unsigned)nameSize), put16(file, 0);
    fwrite(name, 1, nameSize, file);
    fwrite(content, 1, size, file);
    /* Offset of the central directory: a 30-byte local header, the name and the content. For
       "data\r\n" that is 30 + 12 + 6 = 48. */
    const unsigned long central = 30 + nameSize + size;
    put32(file, 0x02014b50UL);
    put16(file, 20), put16(file, 20), put16(file, 0), put16(file, 0), put16(file, dosTime),
        put16(file, dosDate);
    put32(file, crc), put32(file, size), put32(file, size);
    put16(file, (unsigned)nameSize), put16(file, 0), put16(file, 0), put16(file, 0), put16(file, 0);
    put32(file, 0), put32(file, 0);
    fwrite(name, 1, nameSize, file);
    put32(file, 0x06054b50UL);
    put16(file, 0), put16(file, 0), put16(file, 1), put16(file, 1);
    /* The directory holds one entry of 46 fixed bytes plus the name, 58 here. Adding a field or an
       entry above means changing these sums as well. */
    put32(file, 46 + nameSize), put32(file, central), put16(file, 0);
    /* Closing flushes what is still buffered, so a write that fails only then is reported too. */
    return fclose(file) == 0;
}

static void logLine(FILE* log, const char* kind, const char* code, const char* text6, const char* text7)
{
    fprintf(log, "20240305;10:00:00;%s;Konfigurator;%s;%s;%s;%s\r\n", user, kind, code, text6, text7);
    /* Flushed line by line, so the log shows the progress even if the process is ended early. */
    fflush(log);
}

/* Each code of a "A01, A02" list in turn; returns the number of codes. */
static int forEachCode(const char* list, FILE* log, int (*work)(const char* code, FILE* log))
{
    char copy[kText];
    /* strtok writes terminators into its text, so it works on a copy. It also keeps a single
       position between calls, so work must not use strtok itself. */
    snprintf(copy, sizeof copy, "%s", list);
    int failures = 0;
    for (char* code = strtok(copy, ","); code; code = strtok(NULL, ",")) {
        while (*code == ' ')
            ++code;
        char* end = code + strlen(code);
        while (end > code && end[-1] == ' ')
            *--end = '\0';
        /* Counts the codes whose work returned 0; the result is 0 when none failed. A failure does
           not stop the loop, so later codes still get their turn. */
        failures += !work(code, log);
    }
    return failures;
}

static int loadCode(const char* code, FILE* log)
{
    char path[MAX_PATH], head[2] = { 0 };
    snprintf(path, sizeof path, "%s\\PC\\%s1.zip", base, code);
    logLine(log, "Dist", "DistUplBeg", "load begin", code);
    FILE* archive = fopen(path, "rb");
    /* Nothing is imported: an archive counts as loaded if it opens and starts with "PK". The order
       of the conditions keeps a null file from being read. */
    const int fine = archive && fread(head, 1, 2, archive) == 2 && head[0] == 'P' && head[1] == 'K';
    if (archive)
        fclose(archive);
    if (!fine)
        logLine(log, "Dist", "DistUplErr", "no archive", path);
    return fine;
}

static int unloadCode(const char* code, FILE* log)
{
    char folder[MAX_PATH], path[MAX_PATH], content[kText];
    snprintf(folder, sizeof folder, "%s\\CP", base);
    /* The result is ignored because the folder may already exist; if it can't be used,
       writeArchive fails and that is logged. */
    CreateDirectoryA(folder, NULL);
    snprintf(path, sizeof path, "%s\\%s0.zip", folder, code);
    snprintf(content, sizeof content, "From=win-sim\r\nPeripheral=%s\r\n", code);
    logLine(log, "Dist", "DistDnldBeg", "unload begin", code);
    if (writeArchive(path, content))
        return 1;
    logLine(log, "Dist", "DistDnlErr", "cannot write", path);
    return 0;
}

int main(void)
{
    LARGE_INTEGER frequency, started;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&started);
    const char* line = GetCommandLineA();
    if (!switchValue(line, 'D', base, sizeof base)
        || !switchValue(line, '@', parameterFile, sizeof parameterFile))
        return 3;
    switchValue(line, 'N', user, sizeof user);
    writeFile("cmdline.txt", line);
    char acp[16];
    snprintf(acp, sizeof acp, "%u", GetACP());
    writeFile("acp.txt", acp);
    recordTitles();

    char knob[MAX_PATH];
    inBase(knob, "Hold");
    if (exists(knob)) {
        char marker[MAX_PATH];
        inBase(marker, "1Cv7.DD");
        if (CreateFileA(marker, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL)
            == INVALID_HANDLE_VALUE)
            return 2;
        Sleep(INFINITE);
    }

    if (!CreateWindowExA(0, "STATIC", "1C", 0, 0, 0, 100, 100, NULL, NULL, NULL, NULL)) {
        writeFile("nowindow.txt", "CreateWindow failed");
        return 4;
    }
    inBase(knob, "Hang");
    if (exists(knob))
        Sleep(INFINITE);

    FILE* parameters = fopen(parameterFile, "rb");
    if (!parameters)
        return 2;
    char output[MAX_PATH] = "", readFrom[kText] = "", writeTo[kText] = "", unloadTo[MAX_PATH] = "";
    char text[kText];
    while (fgets(text, sizeof text, parameters)) {
        text[strcspn(text, "\r\n")] = '\0';
        if (strncmp(text, "Output=", 7) == 0)
            snprintf(output, sizeof output, "%s", text + 7);
        else if (strncmp(text, "ReadFrom=", 9) == 0)
            snprintf(readFrom, sizeof readFrom, "%s", text + 9);
        else if (strncmp(text, "WriteTo=", 8) == 0)
            snprintf(writeTo, sizeof writeTo, "%s", text + 8);
        else if (strncmp(text, "UnloadToFile=", 13) == 0)
            snprintf(unloadTo, sizeof unloadTo, "%s", text + 13);
    }
    fclose(parameters);
    FILE* log = fopen(output, "wb");
    if (!log)
        return 2;
    if (*unloadTo) {
        logLine(log, "UpDown", "UpDownDnldBeg", "data unload", unloadTo);
        logLine(
            log, "UpDown", writeArchive(unloadTo, "data\r\n") ? "UpDownDnldSuc" : "UpDownDnldErr", "", "");
    } else if (*readFrom) {
        logLine(log, "Dist", forEachCode(readFrom, log, loadCode) ? "DistUplFail" : "DistUplSuc", "", "");
    } else if (*writeTo) {
        logLine(log, "Dist", forEachCode(writeTo, log, unloadCode) ? "DistDnldFail" : "DistDnldSuc", "", "");
    }
    fclose(log);

    LARGE_INTEGER ended;
    QueryPerformanceCounter(&ended);
    char elapsed[32];
    snprintf(elapsed, sizeof elapsed, "%.3f",
        (double)(ended.QuadPart - started.QuadPart) * 1000.0 / (double)frequency.QuadPart);
    writeFile("elapsed.txt", elapsed);

    inBase(knob, "ExitCode");
    FILE* exitCode = fopen(knob, "rb");
    if (exitCode) {
        unsigned long code = 0;
        const int read = fscanf(exitCode, "%lu", &code);
        fclose(exitCode);
        if (read == 1)
            ExitProcess((UINT)code);
    }
    return 0;
}
