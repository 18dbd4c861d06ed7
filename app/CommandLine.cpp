// SPDX-License-Identifier: MIT
#include "app/CommandLine.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/Modes.h"
#include "app/ProgramInfo.h"
#include "app/Settings.h"
#include "app/StartUpDictionary.h"
#include "app/TestServers.h"
#include "app/TlsOptions.h"
#include "dicom/dictionary/RTC.h"
#include "dicom/object/IdleMemory.h"
#include "dicom/object/LeadingDecimal.h"

namespace {

// Turns the argument list into one run of a client, server, gateway or viewer and gives back its
// exit code. The gateway and store forms, known by the first argument and a count of at least
// four, are tried before the general options. Otherwise ReadOptions fills an Options record up to
// the first argument that is not an option, and RunMode hands the rest to the selected mode as
// positionals. AE titles, the port and the store sink flag travel through global settings instead
// of that record, so they are set before a mode starts.
const char UsageText[] = "usage: dicom [-v filename ] | [-l:local_acr_nema] [-r:remote_acr_nema] "
                         "[-s<e|s|c>|e|f|m] [-1]<host &| port>\n";
const char GarbledText[] = "garbled command line\n";
const char QueryUsageText[] = "Extended options (C-FIND):\n"
                              "TEST -f host port QUERYLEVEL PATID STUDYDATE SERIESNUMBER\n";
const char RetrieveUsageText[] =
    "Extended options (C-MOVE):\n"
    "TEST -m -l:LOCALAE(dest) host port QUERYLEVEL PATID STUDYDATE SERIESNUMBER\n";
const char DefaultClientPort[] = "104";

constexpr int OptionErrorExit = 1;
constexpr int FirstArgumentFormExit = 1;
constexpr int NoHostExit = 2;
constexpr int GarbledClientExit = 3;
// Where a parent process receives only the low eight bits of an exit code, as on POSIX, 10000
// arrives as 16.
constexpr int ServerExit = 10000;
constexpr int ListenFailureExit = 1;

enum class Mode {
    EchoClient,
    QueryClient,
    RetrieveClient,
    EchoServer,
    StorageServer,
    StoreEcho,
    Viewer
};
// NotSet is kept apart from Off so that a server option can tell whether -1 has already been
// given.
enum class LoopState { NotSet, On, Off };

struct Options {
    Mode Selected = Mode::EchoClient;
    LoopState LoopFlag = LoopState::NotSet;
    int FirstPositional = 1;
    TlsRequest Tls;
};

// The character at index, or the terminating zero when the text is shorter.
char CharAt(const char* text, int index) {
    // Walks up to index instead of reading there directly, since a shorter text may end before it.
    for (int i = 0; i < index; ++i)
        if (text[i] == '\0') return '\0';
    return text[index];
}

char Lower(char c) {
    // The cast matters: tolower is undefined for negative values other than EOF, which a signed
    // char can hold.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// --help and --version, recognised only as the first argument: every other command line,
// -h included, is read as the usage text says.
int PrintText(const char* text) {
    fputs(text, stdout);
    return 0;
}

// Hands the exit code back so that a caller can print the usage and return in one statement.
int ReportUsage(int exitCode) {
    fputs(UsageText, stderr);
    return exitCode;
}

// A decimal number as the gateway's log levels are written: leading blanks and a
// sign allowed, reading stops at the first non-digit, 0 without digits. Values
// beyond 32 bits stay at the nearest limit.
int32_t ReadNumber(const char* text) {
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    const LeadingDecimal number = LeadingDecimal::Read(text, true);
    const int64_t limit = INT64_C(2147483648);
    // The magnitude is capped at 2147483648, which is valid only with a minus sign: "-2147483648"
    // passes unchanged, while "4294967296" is capped here and then lowered to 2147483647 below.
    const int64_t value =
        number.Overflow || number.Value > uint64_t(limit) ? limit : int64_t(number.Value);
    if (number.Negative) return static_cast<int32_t>(-value);
    return static_cast<int32_t>(value > INT32_MAX ? INT32_MAX : value);
}

bool IsGatewayForm(const char* first) {
    char letter = CharAt(first, 1);
    char mode = CharAt(first, 2);
    // The test for zero comes first because strchr also finds the terminator. Without it a plain
    // "-f host 104" would be taken for a gateway instead of the query client.
    return (letter == 'f' || letter == 'F') && mode != '\0' &&
           std::strchr("eEpPfFbB", mode) != nullptr;
}

bool IsStoreForm(const char* first) {
    return Lower(CharAt(first, 1)) == 't';
}

int RunGateway(int argc, char** argv, const TlsRequest& tls) {
    // A gateway whose TLS settings cannot be loaded does not start.
    if (!LoadTls(tls, TlsSides::Gateway)) return FirstArgumentFormExit;
    const char* port = argc > 4 ? argv[4] : "";
    int32_t logLevel = argc > 5 ? ReadNumber(argv[5]) : 0;
    if (argc > 6) ReturnGatewayLogLevel = ReadNumber(argv[6]);
    SetTextSetting(Port, argv[2]);
    IdleMemory::Start();
    Modes.GatewayListener(Port, argv[3], port, logLevel, argv[1][2]);
    return FirstArgumentFormExit;
}

int RunStoreClient(int argc, char** argv, const TlsRequest& tls) {
    LoadTls(tls, TlsSides::Connecting);
    Modes.StoreClient(argv[2], argv[3], argc > 4 ? argv[4] : "");
    return FirstArgumentFormExit;
}

// The value of -l:, -r:, -d: and -p:, from the fourth character on; empty when
// the option is shorter than that.
const char* OptionValue(const char* option) {
    // For "-l:ABC" the result is "ABC"; "-l" gives the empty text here, and "-l:" gives it through
    // the pointer to its terminator.
    if (CharAt(option, 2) == '\0') return "";
    return option + 3;
}

bool ReadServerOption(const char* option, Options& options) {
    char letter = CharAt(option, 2);
    switch (Lower(letter)) {
    case 'c':
        options.Selected = Mode::StoreEcho;
        break;
    case 'e':
        options.Selected = Mode::EchoServer;
        break;
    case 's':
        options.Selected = Mode::StorageServer;
        // Set only by this option; RunCommandLine clears it before the options are read.
        ThreadedStoreSink = 1;
        break;
    default:
        fprintf(stderr, "error server option: %c\n", letter);
        return false;
    }
    // Servers loop by default, but an earlier -1 is respected. A later -1 overwrites On, so "-1
    // -ss" and "-ss -1" both serve once.
    if (options.LoopFlag == LoopState::NotSet) options.LoopFlag = LoopState::On;
    return true;
}

bool ReadOption(const char* option, Options& options) {
    char letter = CharAt(option, 1);
    // Each mode option overwrites the one before, so the last one given decides.
    switch (Lower(letter)) {
    case '1':
        options.LoopFlag = LoopState::Off;
        return true;
    case 'd':
    case 'p':
        // Accepted and ignored, value included.
        return true;
    case 'e':
        options.Selected = Mode::EchoClient;
        return true;
    case 'f':
        options.Selected = Mode::QueryClient;
        return true;
    case 'l':
        SetTextSetting(LocalAE, OptionValue(option));
        return true;
    case 'm':
        options.Selected = Mode::RetrieveClient;
        return true;
    case 'r':
        SetTextSetting(RemoteAE, OptionValue(option));
        return true;
    case 's':
        return ReadServerOption(option, options);
    case 'v':
        options.Selected = Mode::Viewer;
        return true;
    }
    fprintf(stderr, "unknown option: %c\n", letter);
    return false;
}

// Options begin with '-' or '/'. A '/' argument that holds a further '/' is an absolute
// path (dicom -v /data/a.dcm), not an option.
bool IsOption(const char* argument) {
    if (argument[0] == '-') return true;
    return argument[0] == '/' && !strchr(argument + 1, '/');
}

bool ReadOptions(int argc, char** argv, Options& options) {
    int i = 1;
    // Reading stops at the first argument that is not an option, so anything behind the host is a
    // positional even when it begins with '-'. For "dicom -ss 104" the loop ends with i at 2,
    // leaving one positional.
    for (; i < argc && IsOption(argv[i]); ++i)
        if (!ReadOption(argv[i], options)) return false;
    options.FirstPositional = i;
    return true;
}

int RunEchoClient(int count, char** positional) {
    if (count == 0) return ReportUsage(NoHostExit);
    if (count > 4) {
        fputs(GarbledText, stderr);
        return ReportUsage(GarbledClientExit);
    }
    return Modes.EchoClient(positional[0], count > 1 ? positional[1] : DefaultClientPort,
                            count > 2 ? positional[2] : "", count > 3 ? positional[3] : "");
}

using FindClient = int (*)(const char*, const char*, int, const char* const*);

// The query and the retrieve client: host, port, then the further arguments as keys.
int RunFindClient(FindClient client, const char* extendedUsage, int count, char** positional) {
    if (count == 0) {
        ReportUsage(NoHostExit);
        fputs(extendedUsage, stdout);
        return NoHostExit;
    }
    // With the host alone, positional + 1 may point at the null that ends argv; that is fine
    // because the key count is 0.
    if (count == 1) return client(positional[0], DefaultClientPort, 0, positional + 1);
    // Five positionals, for example, make a host, a port and three keys.
    return client(positional[0], positional[1], count - 2, positional + 2);
}

// The exit code of a server that has ended: ListenFailureExit when it could not listen.
int ServerEnd() {
    return ServerListenFailed ? ListenFailureExit : ServerExit;
}

// Once, the echo server's own result is the exit code, a failure to listen included (0).
int RunEchoServer(bool looping) {
    if (!looping) return Modes.EchoServer();
    // Each call serves once more; the loop ends when the echo server returns 0.
    while (Modes.EchoServer()) {
    }
    return ServerEnd();
}

int RunStorageServer(bool looping) {
    if (!looping) {
        Modes.StorageServer();
        return ServerEnd();
    }
    // The failure flag is tested first, so after a failed listen KeepServing is not asked again.
    while (!ServerListenFailed && Modes.KeepServing())
        Modes.StorageServer();
    return ServerEnd();
}

int RunStoreEchoServer(bool looping) {
    if (looping)
        Modes.StoreEchoListener();
    else
        Modes.StoreEchoServer();
    return ServerEnd();
}

int RunServer(const Options& options, int count, char** positional) {
    if (count >= 2) {
        if (options.Selected == Mode::EchoServer) {
            fputs(GarbledText, stderr);
            ReportUsage(ServerExit);
        }
        return ServerExit;
    }
    if (count == 1) SetTextSetting(Port, positional[0]);
    bool looping = options.LoopFlag == LoopState::On;
    // A server whose TLS settings cannot be loaded ends as one that cannot listen.
    if (!LoadTls(options.Tls, TlsSides::Accepting)) {
        const bool once = options.Selected == Mode::EchoServer && !looping;
        return once ? 0 : ListenFailureExit;
    }
    // A looping server gives back what an association left behind once it is idle.
    if (looping) IdleMemory::Start();
    if (options.Selected == Mode::EchoServer) return RunEchoServer(looping);
    if (options.Selected == Mode::StorageServer) return RunStorageServer(looping);
    return RunStoreEchoServer(looping);
}

int RunViewer(int count, char** positional) {
    for (int i = 0; i < count; ++i)
        Modes.ViewFile(positional[i]);
    return 0;
}

int RunMode(const Options& options, int count, char** positional) {
    const bool client = options.Selected == Mode::EchoClient ||
                        options.Selected == Mode::QueryClient ||
                        options.Selected == Mode::RetrieveClient;
    if (client) LoadTls(options.Tls, TlsSides::Connecting);
    switch (options.Selected) {
    case Mode::EchoClient:
        return RunEchoClient(count, positional);
    case Mode::QueryClient:
        return RunFindClient(Modes.QueryClient, QueryUsageText, count, positional);
    case Mode::RetrieveClient:
        return RunFindClient(Modes.RetrieveClient, RetrieveUsageText, count, positional);
    case Mode::Viewer:
        return RunViewer(count, positional);
    default:
        return RunServer(options, count, positional);
    }
}

int RunModeLine(int argc, char** argv, Options& options) {
    if (argc >= 4 && IsGatewayForm(argv[1])) return RunGateway(argc, argv, options.Tls);
    const TlsRequest& tls = options.Tls;
    if (tls.Listen || tls.Forward) {
        fputs("--tls-listen and --tls-forward are for the gateway; use --tls\n", stderr);
        return ReportUsage(OptionErrorExit);
    }
    if (argc >= 4 && IsStoreForm(argv[1])) return RunStoreClient(argc, argv, tls);
    if (argc < 1) return ReportUsage(NoHostExit);
    if (!ReadOptions(argc, argv, options)) return ReportUsage(OptionErrorExit);
    int first = options.FirstPositional;
    return RunMode(options, argc - first, argv + first);
}

} // namespace

int RunCommandLine(int argc, char** argv) {
    ThreadedStoreSink = 0;
    ServerListenFailed = 0;
    GlobalDictionary.Load(StartUpDictionary(RunningExecutable()).c_str());
    if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) return PrintText(HelpText);
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) return PrintText(VersionText);
    Options options;
    int first = 1;
    if (!ReadTlsOptions(argc, argv, first, options.Tls)) return ReportUsage(OptionErrorExit);
    if (first > 1) {
        // The rest of the command line is read as if the TLS options were not there.
        std::vector<char*> rest(argv + first, argv + argc);
        rest.insert(rest.begin(), argv[0]);
        rest.push_back(nullptr);
        return RunModeLine(int(rest.size()) - 1, rest.data(), options);
    }
    return RunModeLine(argc, argv, options);
}
