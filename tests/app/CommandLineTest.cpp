// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/Modes.h"
#include "app/ProgramInfo.h"
#include "app/Settings.h"
#include "app/TestServers.h"
#include "dicom/dictionary/RTC.h"
#include "support/NamedRow.h"

namespace {

// Runs whole command lines through RunCommandLine while the Modes table holds recorders instead of
// the real modes, then compares what was recorded with what a row of a case table expects. The
// recorders append to Calls, and the server ones take scripted answers from ServerResults. Both
// are globals that the fixture empties before a test, so one run's log never reaches the next. The
// tables feed a single parameterised test that checks calls, exit code, both console streams and
// the remaining settings. Separate tests cover the help text, an empty argument vector and the
// dictionary read at start-up.
const std::string Usage = "usage: dicom [-v filename ] | [-l:local_acr_nema] [-r:remote_acr_nema] "
                          "[-s<e|s|c>|e|f|m] [-1]<host &| port>\n";
// Comes before Usage when there are too many positionals: five for the echo client, two for -se.
// With -ss and -sc two positionals end the run without any text. The case tables copy these
// strings during static initialisation, which goes from top to bottom, so the strings must stay
// defined above the tables.
const std::string Garbled = "garbled command line\n";
// Expected on standard output, while the Usage that goes with it is expected on standard error;
// the rows therefore name the two in separate fields.
const std::string FindUsage = "Extended options (C-FIND):\n"
                              "TEST -f host port QUERYLEVEL PATID STUDYDATE SERIESNUMBER\n";
const std::string MoveUsage =
    "Extended options (C-MOVE):\n"
    "TEST -m -l:LOCALAE(dest) host port QUERYLEVEL PATID STUDYDATE SERIESNUMBER\n";

// Results the recording modes answer with, so that the exit code shows whose it is.
constexpr int EchoClientResult = 7;
// Differs from the other client results and from the codes 0 to 3 used elsewhere, so a dispatcher
// that calls the right client but returns another's result is caught.
constexpr int QueryClientResult = 5;
constexpr int RetrieveClientResult = 6;
// The exit code after a server option unless a port could not be listened on or an option was in
// error. With -se -1 the server's own result is the exit code instead.
constexpr int ServerExit = 10000;
// The storage loop goes on whatever its server returns, so it needs a limit of its own; the
// looping rows list exactly this many calls.
constexpr size_t StorageRounds = 3;

// One call of a mode function with its arguments as text.
struct Call {
    std::string Mode;
    std::vector<std::string> Args;
    // Needed by EXPECT_EQ on whole vectors of calls, which checks number, order and arguments in
    // one go.
    bool operator==(const Call& other) const { return Mode == other.Mode && Args == other.Args; }
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Call. A
// failure then shows, for instance, EchoClient("host", "104", "", ""), with the quotes making
// empty arguments visible.
void PrintTo(const Call& call, std::ostream* out) {
    *out << call.Mode << "(";
    for (size_t i = 0; i < call.Args.size(); ++i)
        *out << (i ? ", " : "") << '"' << call.Args[i] << '"';
    *out << ")";
}

// The recorders are free functions that get no context argument, so their log has to be a global.
std::vector<Call> Calls;
std::vector<int> ServerResults; // answered in turn by the servers; 0 once used up
size_t NextServerResult = 0;

// Every recorder logs through here. The size is tested before the push, so 101 calls are kept and
// the 102nd throws.
void Record(const char* mode, std::vector<std::string> args) {
    // A dispatcher that loops without end fails the test instead of hanging it.
    if (Calls.size() > 100) throw std::runtime_error("mode called without end");
    Calls.push_back({mode, std::move(args)});
}

// Hands out the scripted answers in order: {1, 1, 0} gives 1, 1, 0 and then 0 for good. As 0 is
// also what ends the -se loop, a script that is too short stops that loop.
int NextResult() {
    return NextServerResult < ServerResults.size() ? ServerResults[NextServerResult++] : 0;
}

// A server answer standing for a port that could not be listened on: the server marks it and
// gives its result for no association.
constexpr int CannotListen = -1;

// Turns a scripted answer into what a server would return. CannotListen itself never reaches the
// dispatcher: it becomes the flag ServerListenFailed plus the ordinary noAssociation value, so the
// dispatcher can tell the two situations apart only by the flag.
int ServerResult(int noAssociation) {
    const int result = NextResult();
    if (result != CannotListen) return result;
    ServerListenFailed = 1;
    return noAssociation;
}

// Flattens the host, the port and count key pointers into one list. A count of 0 adds nothing,
// which is why a query with only a host is expected as {"host", "104"}.
std::vector<std::string> Texts(const char* host, const char* port, int count,
                               const char* const* keys) {
    std::vector<std::string> args = {host, port};
    args.insert(args.end(), keys, keys + count);
    return args;
}

// Both texts become std::string, so neither may be null; the dispatcher is expected to pass "" for
// one that was not typed.
int RecordEchoClient(const char* host, const char* port, const char* text3, const char* text4) {
    Record("EchoClient", {host, port, text3, text4});
    return EchoClientResult;
}

int RecordQueryClient(const char* host, const char* port, int count, const char* const* keys) {
    Record("QueryClient", Texts(host, port, count, keys));
    return QueryClientResult;
}

int RecordRetrieveClient(const char* host, const char* port, int count, const char* const* keys) {
    Record("RetrieveClient", Texts(host, port, count, keys));
    return RetrieveClientResult;
}

// The server modes take no arguments, so the global Port is read at the moment of the call; this
// is how the rows see which port was set before the server began. The answer decides whether -se
// goes round again.
int RecordEchoServer() {
    Record("EchoServer", {Port});
    return ServerResult(0);
}

// Passes 1 as the value for no association where the echo server passes 0. The loop ignores this
// result, so only the flag can end it early.
int RecordStorageServer() {
    Record("StorageServer", {Port});
    return ServerResult(1);
}

int RecordStoreEchoListener() {
    Record("StoreEchoListener", {Port});
    // Called only for its effect: it uses up one answer and may set ServerListenFailed. The value
    // is dropped because this recorder returns 0 in either case.
    ServerResult(0);
    return 0;
}

int RecordStoreEchoServer() {
    Record("StoreEchoServer", {Port});
    // As in the listener, only the possible setting of the flag counts; the result stays 1
    // whatever the script says.
    ServerResult(1);
    return 1;
}

int RecordViewFile(const char* fileName) {
    Record("ViewFile", {fileName});
    return 0;
}

// Has no result to pass on, so the exit code 1 in the rows that reach it comes from the dispatcher
// itself.
void RecordStoreClient(const char* fileName, const char* host, const char* port) {
    Record("StoreClient", {fileName, host, port});
}

// The mode letter is logged as a one-character string with its case untouched, so 'B' and 'b'
// count as different calls. Numbers go through std::to_string, as in the Gateway helper that
// builds the expected call.
int RecordGatewayListener(const char* listenPort, const char* host, const char* port,
                          int32_t logLevel, char mode) {
    Record("GatewayListener",
           {listenPort, host, port, std::to_string(logLevel), std::string(1, mode)});
    return 0;
}

// Ends the looping storage server after a few rounds.
int KeepServingAFewRounds() {
    // Counts rounds from the log instead of keeping a counter, so clearing Calls resets it too. It
    // answers 1 while fewer than three StorageServer calls are logged and 0 from the third on.
    size_t rounds = 0;
    for (const Call& call : Calls)
        rounds += call.Mode == "StorageServer";
    return rounds < StorageRounds;
}

// The entries are matched to the members of ModeTable by position alone. Several recorders share a
// signature, such as the query and retrieve clients or the servers without arguments, so swapping
// two of them would still compile and only show up as failing rows.
const ModeTable Recorders = {
    RecordEchoClient,    RecordQueryClient,       RecordRetrieveClient,  RecordEchoServer,
    RecordStorageServer, RecordStoreEchoListener, RecordStoreEchoServer, RecordViewFile,
    RecordStoreClient,   RecordGatewayListener,   KeepServingAFewRounds,
};

// The settings after a run, compared as a whole.
struct SettingValues {
    // The defaults are the values expected after a run that changes no setting, so a row names
    // only what its options alter.
    std::string Local = "none";
    std::string Remote = "none";
    std::string ListenPort = "10004";
    int32_t Sink = 0;
    int32_t ReturnLevel = 0;

    // The comma operator assigns first and then yields *this, which lets calls be chained:
    // SettingValues().WithLocal("ME").WithRemote("YOU").
    SettingValues& WithLocal(std::string value) { return Local = value, *this; }
    SettingValues& WithRemote(std::string value) { return Remote = value, *this; }
    SettingValues& WithPort(std::string value) { return ListenPort = value, *this; }
    SettingValues& WithSink() { return Sink = 1, *this; }
    SettingValues& WithReturnLevel(int32_t value) { return ReturnLevel = value, *this; }

    // Copies the globals in the order the members are declared. The three strings could be swapped
    // without a compile error, so keep both orders in step.
    static SettingValues Current() {
        return {LocalAE, RemoteAE, Port, ThreadedStoreSink, ReturnGatewayLogLevel};
    }
    // A new setting has to be added here as well as in Current and PrintTo; if left out here, a
    // wrong value would pass unnoticed.
    bool operator==(const SettingValues& o) const {
        return Local == o.Local && Remote == o.Remote && ListenPort == o.ListenPort &&
               Sink == o.Sink && ReturnLevel == o.ReturnLevel;
    }
};

void PrintTo(const SettingValues& s, std::ostream* out) {
    *out << "LocalAE \"" << s.Local << "\", RemoteAE \"" << s.Remote << "\", Port \""
         << s.ListenPort << "\", ThreadedStoreSink " << s.Sink << ", ReturnGatewayLogLevel "
         << s.ReturnLevel;
}

// One command line and everything expected of it. The row's name comes from NamedRow and is
// written first. Members from Err on have defaults, so a short row still demands silence on both
// streams and unchanged settings.
struct Case : NamedRow {
    std::vector<std::string> Args; // after the program name
    std::vector<Call> Expected;
    int Exit;
    std::string Err = "";
    std::string Out = "";
    SettingValues Settings = {};
    // The script for the server recorders: {1, CannotListen} means one association served, then a
    // port that cannot be listened on.
    std::vector<int> ServerAnswers = {};
};

struct Outcome {
    int Exit;
    std::string Err;
    std::string Out;
};

// Runs the command line "dicom args..." with the recorders in place of the modes.
class CommandLineTest : public testing::Test {
protected:
    void SetUp() override {
        // The real table must be copied before it is overwritten, since TearDown puts this copy
        // back.
        saved = Modes;
        Modes = Recorders;
        ResetSettings();
        Calls.clear();
        ServerResults.clear();
        NextServerResult = 0;
    }
    void TearDown() override {
        // Other tests in the same program would otherwise go on calling the recorders.
        Modes = saved;
        ResetSettings();
    }

    // Takes the arguments by value because RunCommandLine wants writable char pointers, and the
    // strings behind them must live until it returns.
    static Outcome Run(std::vector<std::string> args) {
        // Has to come before any pointer is taken: inserting at the front moves the strings, and
        // pointers into them would no longer be valid.
        args.insert(args.begin(), "dicom");
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        // Ends argv with a null pointer, as for main. The count passed on is args.size(), which
        // leaves this entry out: "-v b.dcm" gives 3 with the program name, while argv holds 4
        // pointers.
        argv.push_back(nullptr);
        // Both streams are captured for the length of the call; fetching each text below also ends
        // its capture, so each is fetched exactly once.
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        int exitCode = RunCommandLine(static_cast<int>(args.size()), argv.data());
        std::string out = testing::internal::GetCapturedStdout();
        return {exitCode, testing::internal::GetCapturedStderr(), out};
    }

private:
    ModeTable saved = {};
};

class CommandLineCase : public CommandLineTest, public testing::WithParamInterface<Case> {};

TEST_P(CommandLineCase, RunsTheExpectedModeWithItsArguments) {
    const Case& c = GetParam();
    // SetUp has already emptied the script, so this must happen in the test body, before Run.
    ServerResults = c.ServerAnswers;
    Outcome outcome = Run(c.Args);
    EXPECT_EQ(Calls, c.Expected);
    EXPECT_EQ(outcome.Exit, c.Exit);
    EXPECT_EQ(outcome.Err, c.Err);
    EXPECT_EQ(outcome.Out, c.Out);
    EXPECT_EQ(SettingValues::Current(), c.Settings);
}

// GoogleTest needs these names to be unique within one instantiation and made of letters, digits
// and underscores. The same name may appear in two tables, as StoreClient does, because the
// instantiation's prefix tells them apart.
std::string CaseName(const testing::TestParamInfo<Case>& info) {
    return info.param.Name;
}

// Texts that were not typed arrive as empty strings, hence the defaults. The port has none, so
// each row shows whether 104 was filled in or typed.
Call Echo(std::string host, std::string port, std::string text3 = "", std::string text4 = "") {
    return {"EchoClient", {host, port, text3, text4}};
}

// Options are read only up to the first positional; after it even "-f" is an ordinary text. A
// leading slash marks an option unless another slash follows: "/b" in first place is the unknown
// option b, "/data/a.dcm" is a file, and "/b" after that file is a file too. For valued options
// the third character is skipped unseen, so "-lXME" sets the title "ME".
const Case ClientCases[] = {
    {"NoArguments", {}, {}, 2, Usage},
    {"HostOnly", {"host"}, {Echo("host", "104")}, EchoClientResult},
    {"DashUpperE", {"-E", "host"}, {Echo("host", "104")}, EchoClientResult},
    {"SlashE", {"/e", "host"}, {Echo("host", "104")}, EchoClientResult},
    {"CharactersAfterTheLetterIgnored", {"-eX", "host"}, {Echo("host", "104")}, EchoClientResult},
    {"AETitles",
     {"-l:ME", "-r:YOU", "host", "104"},
     {Echo("host", "104")},
     EchoClientResult,
     "",
     "",
     SettingValues().WithLocal("ME").WithRemote("YOU")},
    {"UpperCaseValuedOption",
     {"-L:me", "-R:you", "host"},
     {Echo("host", "104")},
     EchoClientResult,
     "",
     "",
     SettingValues().WithLocal("me").WithRemote("you")},
    {"ThirdCharacterSkippedWhateverItIs",
     {"-lXME", "host"},
     {Echo("host", "104")},
     EchoClientResult,
     "",
     "",
     SettingValues().WithLocal("ME")},
    {"LaterValueOverrides",
     {"-l:ONE", "-l:TWO", "host"},
     {Echo("host", "104")},
     EchoClientResult,
     "",
     "",
     SettingValues().WithLocal("TWO")},
    {"AEKeptExactlyAsTyped",
     {"-l: a b ", "host"},
     {Echo("host", "104")},
     EchoClientResult,
     "",
     "",
     SettingValues().WithLocal(" a b ")},
    {"FourPositionals", {"a", "b", "c", "d"}, {Echo("a", "b", "c", "d")}, EchoClientResult},
    {"FivePositionals", {"a", "b", "c", "d", "e"}, {}, 3, Garbled + Usage},
    {"EchoWithoutHost", {"-e"}, {}, 2, Usage},
    {"OptionsAfterAPositionalArePositional",
     {"host", "-f", "/m"},
     {Echo("host", "-f", "/m")},
     EchoClientResult},
    {"IgnoredValuedOptions", {"-d:x", "-P:y", "host"}, {Echo("host", "104")}, EchoClientResult},
    {"LastModeWins", {"-f", "-e", "host"}, {Echo("host", "104")}, EchoClientResult},
    {"LoopFlagIgnoredByClients", {"-1", "host"}, {Echo("host", "104")}, EchoClientResult},
    {"EmptyFirstArgumentIsPositional",
     {"", "a", "b", "c"},
     {Echo("", "a", "b", "c")},
     EchoClientResult},
    {"QueryWithoutHost", {"-f"}, {}, 2, Usage, FindUsage},
    {"QueryHostOnly", {"-f", "host"}, {{"QueryClient", {"host", "104"}}}, QueryClientResult},
    {"QueryHostAndPort",
     {"-F", "host", "105"},
     {{"QueryClient", {"host", "105"}}},
     QueryClientResult},
    {"QueryWithKeys",
     {"-f", "host", "104", "STUDY", "123"},
     {{"QueryClient", {"host", "104", "STUDY", "123"}}},
     QueryClientResult},
    {"QueryKeysBeyondFourPassedAlong",
     {"-f", "h", "p", "1", "2", "3", "4", "5"},
     {{"QueryClient", {"h", "p", "1", "2", "3", "4", "5"}}},
     QueryClientResult},
    {"ShortGatewayLookIsTheQueryClient",
     {"-fe", "104"},
     {{"QueryClient", {"104", "104"}}},
     QueryClientResult},
    {"RetrieveWithoutHost", {"/M"}, {}, 2, Usage, MoveUsage},
    {"RetrieveHostOnly",
     {"-m", "host"},
     {{"RetrieveClient", {"host", "104"}}},
     RetrieveClientResult},
    {"RetrieveWithDestinationAndKey",
     {"-m", "-l:DEST", "host", "105", "STUDY"},
     {{"RetrieveClient", {"host", "105", "STUDY"}}},
     RetrieveClientResult,
     "",
     "",
     SettingValues().WithLocal("DEST")},
    {"ViewerInOrder",
     {"-v", "b.dcm", "a.dcm"},
     {{"ViewFile", {"b.dcm"}}, {"ViewFile", {"a.dcm"}}},
     0},
    {"ViewerWithoutFiles", {"-v"}, {}, 0},
    {"ViewerAbsolutePaths",
     {"-v", "/data/a.dcm", "/b"},
     {{"ViewFile", {"/data/a.dcm"}}, {"ViewFile", {"/b"}}},
     0},
    {"SlashWithoutFurtherSlashIsAnOption",
     {"/b", "/data/a.dcm"},
     {},
     1,
     "unknown option: b\n" + Usage},
};
// Test names come out as Clients/CommandLineCase.RunsTheExpectedModeWithItsArguments/HostOnly,
// which can be used to filter for a single row.
INSTANTIATE_TEST_SUITE_P(Clients, CommandLineCase, testing::ValuesIn(ClientCases), CaseName);

// The default is the listening port that applies when none is typed; it differs from the 104 that
// clients use.
Call Server(const char* mode, std::string port = "10004") {
    return {mode, {port}};
}

// The three servers loop differently. With -se the dispatcher repeats until an answer of 0, so {1,
// 1, 0} gives three calls; with -ss it repeats whatever the answer; with -sc it makes one call, to
// the listener, or to the server under -1. Rows that script a second 1 but expect one call prove
// that the loop is really off. In "-se 104 -1" the -1 follows a positional and so counts as a
// second one.
const Case ServerCases[] = {
    {"EchoLoopUntilAFailure",
     {"-se"},
     {Server("EchoServer"), Server("EchoServer"), Server("EchoServer")},
     ServerExit,
     "",
     "",
     {},
     {1, 1, 0}},
    {"EchoOnceServed",
     {"-1", "-se", "104"},
     {Server("EchoServer", "104")},
     1,
     "",
     "",
     SettingValues().WithPort("104"),
     {1}},
    {"EchoOnceFailed", {"-SE", "-1"}, {Server("EchoServer")}, 0, "", "", {}, {0}},
    {"LoopFlagOffStaysOff",
     {"-1", "-sc", "-se", "-sex"},
     {Server("EchoServer")},
     1,
     "",
     "",
     {},
     {1, 1}},
    {"DigitOptionWithTrailingCharacters",
     {"-1abc", "-se"},
     {Server("EchoServer")},
     1,
     "",
     "",
     {},
     {1, 1}},
    {"EchoTwoPositionals", {"-se", "104", "-1"}, {}, ServerExit, Garbled + Usage},
    {"StorageLoopWhateverItReturns",
     {"-ss", "2000"},
     {Server("StorageServer", "2000"), Server("StorageServer", "2000"),
      Server("StorageServer", "2000")},
     ServerExit,
     "",
     "",
     SettingValues().WithPort("2000").WithSink(),
     {0, 1, 0}},
    {"StorageOnce",
     {"-1", "-ss"},
     {Server("StorageServer")},
     ServerExit,
     "",
     "",
     SettingValues().WithSink(),
     {1}},
    {"StorageTwoPositionals",
     {"-ss", "a", "b"},
     {},
     ServerExit,
     "",
     "",
     SettingValues().WithSink()},
    {"StoreEchoLoopIsTheListener",
     {"-sc", "2000"},
     {Server("StoreEchoListener", "2000")},
     ServerExit,
     "",
     "",
     SettingValues().WithPort("2000")},
    {"StoreEchoOnceIsTheServer", {"-sc", "-1"}, {Server("StoreEchoServer")}, ServerExit},
    {"StoreEchoTwoPositionals", {"-sc", "a", "b"}, {}, ServerExit},
    {"SinkKeptWhenStoreEchoFollows",
     {"-ss", "-sc"},
     {Server("StoreEchoListener")},
     ServerExit,
     "",
     "",
     SettingValues().WithSink()},
    {"StorageAfterStoreEcho",
     {"-sc", "-ss"},
     {Server("StorageServer"), Server("StorageServer"), Server("StorageServer")},
     ServerExit,
     "",
     "",
     SettingValues().WithSink()},
    // A port that cannot be listened on ends every server with exit code 1, at once and also
    // after associations were served; -se -1 keeps its own result 0.
    {"EchoLoopCannotListen",
     {"-se"},
     {Server("EchoServer"), Server("EchoServer")},
     1,
     "",
     "",
     {},
     {1, CannotListen}},
    {"EchoOnceCannotListen", {"-se", "-1"}, {Server("EchoServer")}, 0, "", "", {}, {CannotListen}},
    {"StorageLoopCannotListenAgain",
     {"-ss"},
     {Server("StorageServer"), Server("StorageServer")},
     1,
     "",
     "",
     SettingValues().WithSink(),
     {0, CannotListen}},
    {"StorageOnceCannotListen",
     {"-ss", "-1"},
     {Server("StorageServer")},
     1,
     "",
     "",
     SettingValues().WithSink(),
     {CannotListen}},
    {"StoreEchoListenerCannotListen",
     {"-sc"},
     {Server("StoreEchoListener")},
     1,
     "",
     "",
     {},
     {CannotListen}},
    {"StoreEchoOnceCannotListen",
     {"-sc", "-1"},
     {Server("StoreEchoServer")},
     1,
     "",
     "",
     {},
     {CannotListen}},
    {"ServerPortCutAt19",
     {"-1", "-se", "12345678901234567890123"},
     {Server("EchoServer", "1234567890123456789")},
     1,
     "",
     "",
     SettingValues().WithPort("1234567890123456789"),
     {1}},
};
INSTANTIATE_TEST_SUITE_P(Servers, CommandLineCase, testing::ValuesIn(ServerCases), CaseName);

// Builds the expected call; the return level is no part of it, because that number is expected in
// ReturnGatewayLogLevel instead.
Call Gateway(std::string listen, std::string host, std::string port, int level, char mode) {
    return {"GatewayListener", {listen, host, port, std::to_string(level), std::string(1, mode)}};
}

// Forms recognised by the second and third characters of the first argument, provided enough
// arguments follow: "-fF 2000 server" is the gateway, whereas "-fe 104" in the client table is a
// query. Levels are read leniently: " \t+12abc" gives 12, "abc" and "-" give 0, and 99999999999 is
// held at INT32_MAX.
const Case FirstArgumentFormCases[] = {
    {"GatewayAllArguments",
     {"-fe", "2000", "server", "104", "3", "2", "ignored"},
     {Gateway("2000", "server", "104", 3, 'e')},
     1,
     "",
     "",
     SettingValues().WithPort("2000").WithReturnLevel(2)},
    {"GatewayModeLetterCaseKept",
     {"/FB", "2000", "server", "104"},
     {Gateway("2000", "server", "104", 0, 'B')},
     1,
     "",
     "",
     SettingValues().WithPort("2000")},
    {"GatewayFirstCharacterNotExamined",
     {"xfp", "2000", "server", "104", "1"},
     {Gateway("2000", "server", "104", 1, 'p')},
     1,
     "",
     "",
     SettingValues().WithPort("2000")},
    {"GatewayWithoutRemotePort",
     {"-fF", "2000", "server"},
     {Gateway("2000", "server", "", 0, 'F')},
     1,
     "",
     "",
     SettingValues().WithPort("2000")},
    {"GatewayLevelsWithBlanksSignsAndTrailingText",
     {"-ff", "2000", "server", "104", " \t+12abc", "  -7"},
     {Gateway("2000", "server", "104", 12, 'f')},
     1,
     "",
     "",
     SettingValues().WithPort("2000").WithReturnLevel(-7)},
    {"GatewayLevelsWithoutNumbers",
     {"-fe", "2000", "server", "104", "abc", "-"},
     {Gateway("2000", "server", "104", 0, 'e')},
     1,
     "",
     "",
     SettingValues().WithPort("2000")},
    {"GatewayLevelsBeyond32BitsStayAtTheLimits",
     {"-fe", "2000", "server", "104", "99999999999", "-99999999999"},
     {Gateway("2000", "server", "104", INT32_MAX, 'e')},
     1,
     "",
     "",
     SettingValues().WithPort("2000").WithReturnLevel(INT32_MIN)},
    {"GatewayLevelsAtTheLimits",
     {"-fe", "2000", "server", "104", "2147483647", "-2147483648"},
     {Gateway("2000", "server", "104", INT32_MAX, 'e')},
     1,
     "",
     "",
     SettingValues().WithPort("2000").WithReturnLevel(INT32_MIN)},
    {"GatewayListenPortCutAt19",
     {"-fe", "12345678901234567890123", "server", "104"},
     {Gateway("1234567890123456789", "server", "104", 0, 'e')},
     1,
     "",
     "",
     SettingValues().WithPort("1234567890123456789")},
    {"OtherThirdCharacterIsTheQueryClient",
     {"-fx", "2000", "server", "104"},
     {{"QueryClient", {"2000", "server", "104"}}},
     QueryClientResult},
    {"NoThirdCharacterIsTheQueryClient",
     {"-f", "2000", "server", "104"},
     {{"QueryClient", {"2000", "server", "104"}}},
     QueryClientResult},
    {"StoreClient", {"-t", "file", "host", "port"}, {{"StoreClient", {"file", "host", "port"}}}, 1},
    {"StoreClientFurtherCharactersIgnored",
     {"xTfoo", "file", "host", "port", "extra"},
     {{"StoreClient", {"file", "host", "port"}}},
     1},
    {"StoreClientWithoutPort", {"-t", "file", "host"}, {{"StoreClient", {"file", "host", ""}}}, 1},
    {"StoreFormTooShortIsAnUnknownOption", {"-t", "file"}, {}, 1, "unknown option: t\n" + Usage},
    {"StoreFormOnlyInTheFirstArgument",
     {"-l:ME", "-t", "file", "host", "port"},
     {},
     1,
     "unknown option: t\n" + Usage,
     "",
     SettingValues().WithLocal("ME")},
};
INSTANTIATE_TEST_SUITE_P(FirstArgumentForms, CommandLineCase,
                         testing::ValuesIn(FirstArgumentFormCases), CaseName);

// Messages for a missing letter contain a zero character, so their length is given explicitly:
// "unknown option: " has 16 characters, and the zero and the newline make 18. Without the length
// the string would end at the zero. Titles keep 19 characters, so the alphabet is cut after S,
// while the 19 letters after "-rx" fit exactly.
const Case OptionErrorCases[] = {
    {"UnknownOption", {"-x", "host"}, {}, 1, "unknown option: x\n" + Usage},
    {"UnknownOptionCaseKept", {"/Q"}, {}, 1, "unknown option: Q\n" + Usage},
    {"OptionWithoutLetter", {"-", "host"}, {}, 1, std::string("unknown option: \0\n", 18) + Usage},
    {"BadServerLetter", {"-sq"}, {}, 1, "error server option: q\n" + Usage},
    {"ServerWithoutLetter",
     {"-s", "host"},
     {},
     1,
     std::string("error server option: \0\n", 23) + Usage},
    {"ErrorAfterAServerOptionRunsNothing",
     {"-ss", "-y", "host"},
     {},
     1,
     "unknown option: y\n" + Usage,
     "",
     SettingValues().WithSink()},
    {"ValuedOptionsWithoutValues",
     {"-l", "-r:", "host"},
     {Echo("host", "104")},
     EchoClientResult,
     "",
     "",
     SettingValues().WithLocal("").WithRemote("")},
    {"TitleCutAt19",
     {"-l:ABCDEFGHIJKLMNOPQRSTUVWXYZ", "-rxabcdefghijklmnopqrs", "host"},
     {Echo("host", "104")},
     EchoClientResult,
     "",
     "",
     SettingValues().WithLocal("ABCDEFGHIJKLMNOPQRS").WithRemote("abcdefghijklmnopqrs")},
};
INSTANTIATE_TEST_SUITE_P(Options, CommandLineCase, testing::ValuesIn(OptionErrorCases), CaseName);

// --help and --version as the first argument; every other command line reads as before.
const Case HelpAndVersionCases[] = {
    {"Help", {"--help"}, {}, 0, "", HelpText},
    {"HelpIgnoresWhatFollows", {"--help", "-x", "a", "b"}, {}, 0, "", HelpText},
    {"Version", {"--version"}, {}, 0, "", VersionText},
    {"ShortHIsAnUnknownOption", {"-h"}, {}, 1, "unknown option: h\n" + Usage},
    {"HelpOnlyAsTheFirstArgument",
     {"-l:ME", "--help"},
     {},
     1,
     "unknown option: -\n" + Usage,
     "",
     SettingValues().WithLocal("ME")},
    {"LongerWordIsAnUnknownOption", {"--helpme"}, {}, 1, "unknown option: -\n" + Usage},
    {"CaseMatters", {"--Version"}, {}, 1, "unknown option: -\n" + Usage},
    {"AfterTheHostItIsPositional", {"host", "--help"}, {Echo("host", "--help")}, EchoClientResult},
};
// In the rows where the word is not taken as help or version, its second character is read as the
// option letter, which explains the message "unknown option: -".
INSTANTIATE_TEST_SUITE_P(HelpAndVersion, CommandLineCase, testing::ValuesIn(HelpAndVersionCases),
                         CaseName);

// The TLS options before the mode: the rest of the command line reads as without them. Settings
// that cannot be loaded are reported; a client still runs (and makes no connection), a server
// or a gateway does not start.
const std::string NoCA = "cannot read the trusted certificates missing.pem: No such file or "
                         "directory\n";
// Expected alone even in the row that also names a missing certificate file: with no key given,
// the complaint about that file does not appear.
const std::string NoServerKey =
    "a TLS server needs its key and certificate (--tls-key, --tls-cert)\n";
// Forms tied to the first argument still work after TLS options, as the "-t" row shows, though
// they do not after "-l:ME". A server that is not started ends like one that cannot listen: exit
// code 1 for -sc, but 0 for "-1 -se", which keeps its own result. Once the mode has been read,
// "--tls" is just an unknown option.
const Case TlsCases[] = {
    {"ClientRunsItsMode",
     {"--tls", "--tls-ca-file", "missing.pem", "-l:ME", "host"},
     {Echo("host", "104")},
     EchoClientResult,
     NoCA,
     "",
     SettingValues().WithLocal("ME")},
    {"ValueAfterEquals",
     {"--tls", "--tls-ca-file=missing.pem", "-f", "host"},
     {{"QueryClient", {"host", "104"}}},
     QueryClientResult,
     NoCA},
    {"StoreClient",
     {"--tls", "--tls-verify", "ignore", "--tls-ca-file", "missing.pem", "-t", "f", "h", "p"},
     {{"StoreClient", {"f", "h", "p"}}},
     1,
     NoCA},
    {"ServerDoesNotStart", {"--tls", "--tls-ca-file", "missing.pem", "-sc"}, {}, 1, NoServerKey},
    {"OnceEchoServerEndsAsOneThatCannotListen", {"--tls", "-1", "-se"}, {}, 0, NoServerKey},
    {"GatewayListeningSideNeedsItsKey", {"--tls-listen", "-fe", "1", "h", "2"}, {}, 1, NoServerKey},
    {"GatewayForwardSideDoesNotStart",
     {"--tls-forward", "--tls-ca-dir", "missing.pem", "-fe", "1", "h", "2"},
     {},
     1,
     "cannot read the trusted certificates missing.pem: No such file or directory\n"},
    {"UnknownOption", {"--tls-foo", "x", "host"}, {}, 1, "unknown TLS option: --tls-foo\n" + Usage},
    {"MissingValue", {"--tls", "--tls-key"}, {}, 1, "option --tls-key needs a value\n" + Usage},
    {"UnknownVerifyValue",
     {"--tls", "--tls-verify", "maybe", "host"},
     {},
     1,
     "unknown value of --tls-verify: maybe\n" + Usage},
    {"UnknownProfile",
     {"--tls", "--tls-profile=tls1.0", "host"},
     {},
     1,
     "unknown value of --tls-profile: tls1.0\n" + Usage},
    {"SettingsWithoutSwitch",
     {"--tls-ca-file", "ca.pem", "host"},
     {},
     1,
     "TLS settings need --tls (or --tls-listen, --tls-forward)\n" + Usage},
    {"GatewaySidesOutsideTheGateway",
     {"--tls-listen", "host"},
     {},
     1,
     "--tls-listen and --tls-forward are for the gateway; use --tls\n" + Usage},
    {"OnlyBeforeTheMode", {"-e", "--tls", "host"}, {}, 1, "unknown option: -\n" + Usage},
};
INSTANTIATE_TEST_SUITE_P(Tls, CommandLineCase, testing::ValuesIn(TlsCases), CaseName);

// Searches for fragments rather than the whole text, so the wording around them can change freely,
// but a mode or a default port that disappears from the help fails the test.
TEST(HelpTextTest, NamesEveryModeAndTheVersion) {
    const char* forms[] = {"-e] host",
                           "-f host",
                           "-m host",
                           "-t file host port",
                           "-se [port]",
                           "-ss [port]",
                           "-sc [port]",
                           "[-1]",
                           "-fX listenport host port loglevel",
                           "-v file",
                           "--version",
                           "1233",
                           "1234",
                           "104",
                           "10004"};
    for (const char* form : forms)
        EXPECT_NE(std::string(HelpText).find(form), std::string::npos) << form;
    // With a start position of 0, rfind can match only at the very beginning, so this is a prefix
    // test.
    EXPECT_EQ(std::string(VersionText).rfind("dicom ", 0), 0u);
    // Longer than the bare name and newline means that at least one more character is there for
    // the version.
    EXPECT_GT(std::string(VersionText).size(), std::string("dicom \n").size());
}

// The sink is set after the fixture's own reset, so only RunCommandLine can have cleared it by the
// end.
TEST_F(CommandLineTest, StartUpClearsThreadedStoreSink) {
    ThreadedStoreSink = 1;
    EXPECT_EQ(Run({"host"}).Exit, EchoClientResult);
    EXPECT_EQ(ThreadedStoreSink, 0);
}

// Calls RunCommandLine directly because Run puts a program name in front and could not produce a
// count of 0. The first pointer is null here, and the result must equal that of the row
// NoArguments.
TEST_F(CommandLineTest, EmptyArgumentVectorIsTheCommandLineWithoutArguments) {
    char* argv[] = {nullptr};
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunCommandLine(0, argv), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), Usage);
    EXPECT_TRUE(Calls.empty());
}

// Start-up loads "dd.txt" from the current directory into the global dictionary.
class DictionaryStartUpTest : public CommandLineTest {
protected:
    // A failed ASSERT leaves only this function; GoogleTest then skips the test body but still
    // runs TearDown.
    void SetUp() override {
        CommandLineTest::SetUp();
        // Must be a writable array, since mkdtemp replaces the six X characters in place with the
        // name it chose.
        char pattern[] = "/tmp/CommandLineTest.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        // With a null buffer and size 0, getcwd allocates the result itself, so it has to be freed
        // once copied. The path is kept before chdir because TearDown needs it to return.
        char* previous = getcwd(nullptr, 0);
        ASSERT_NE(previous, nullptr);
        home = previous;
        std::free(previous);
        ASSERT_EQ(chdir(directory.c_str()), 0);
    }
    // Goes back home before deleting the directory, and removes dd.txt first because rmdir takes
    // only an empty directory. The result of the removal is not checked, as one test never writes
    // the file. The dictionary is global, so it is cleared to keep its entry from later tests.
    void TearDown() override {
        EXPECT_EQ(chdir(home.c_str()), 0);
        std::remove((directory + "/dd.txt").c_str());
        rmdir(directory.c_str());
        GlobalDictionary.Clear();
        CommandLineTest::TearDown();
    }

    std::string directory;
    std::string home;
};

TEST_F(DictionaryStartUpTest, LoadsTheDictionaryBeforeTheModeRuns) {
    FILE* file = std::fopen("dd.txt", "w");
    ASSERT_NE(file, nullptr);
    std::fputs("(0008,0016) VR=\"UI\" Keyword=\"SOPClassUID\"\n", file);
    // Closing writes out the buffered line, so the file is complete before the run reads it.
    std::fclose(file);
    // The viewer without files calls no mode and exits with 0, which leaves start-up as the only
    // thing that happens.
    EXPECT_EQ(Run({"-v"}).Exit, 0);
    char keyword[RTC::KeywordBufferSize];
    // The expected number is the two letters of the VR in ASCII: 'U' is 0x55 and 'I' is 0x49,
    // giving 0x5549.
    EXPECT_EQ(GlobalDictionary.Describe(0x0008, 0x0016, keyword), 0x5549);
    EXPECT_STREQ(keyword, "SOPClassUID");
}

// The fixture's new directory is empty, so there is no dd.txt to find. The run must stay silent
// and still reach its mode, and a lookup in the empty dictionary gives 0.
TEST_F(DictionaryStartUpTest, MissingDictionaryIsNoError) {
    Outcome outcome = Run({"host"});
    EXPECT_EQ(outcome.Exit, EchoClientResult);
    EXPECT_EQ(outcome.Err, "");
    EXPECT_EQ(outcome.Out, "");
    EXPECT_EQ(GlobalDictionary.Describe(0x0008, 0x0016, nullptr), 0);
}

} // namespace
