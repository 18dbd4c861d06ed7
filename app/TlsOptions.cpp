// SPDX-License-Identifier: MIT
#include "app/TlsOptions.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/Settings.h"
#include "dicom/net/TlsContext.h"

namespace {

TlsSettings Chosen;
// Given a setting that only a switch puts to use.
bool SettingGiven = false;

// The tool's one TLS context: every TLS side of the mode shares it.
TlsContext& Context() {
    static TlsContext context;
    return context;
}

bool Refuse(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    return false;
}

struct Word {
    const char* Text;
    int Value;
};

const Word VerifyWords[] = {{"require", int(TlsVerify::Require)},
                            {"if-present", int(TlsVerify::IfPresent)},
                            {"ignore", int(TlsVerify::Ignore)}};
const Word ProfileWords[] = {{"bcp195-nd", int(TlsProfile::NonDowngrading)},
                             {"bcp195-ex", int(TlsProfile::Extended)}};

template <size_t N>
bool ReadWord(const std::string& option, const std::string& value, const Word (&words)[N],
              int& out) {
    for (const Word& word : words)
        if (value == word.Text) {
            out = word.Value;
            return true;
        }
    return Refuse("unknown value of " + option + ": " + value);
}

// One option with its value; false when it is not a TLS option with a value.
bool ReadSetting(const std::string& option, const std::string& value) {
    SettingGiven = true;
    std::string* text = option == "--tls-key"                 ? &Chosen.KeyFile
                        : option == "--tls-cert"              ? &Chosen.CertificateFile
                        : option == "--tls-key-password-file" ? &Chosen.KeyPasswordFile
                        : option == "--tls-ca-file"           ? &Chosen.TrustedFile
                        : option == "--tls-ca-dir"            ? &Chosen.TrustedFolder
                                                              : nullptr;
    if (text) {
        *text = value;
        return true;
    }
    int word = 0;
    if (option == "--tls-verify") {
        if (!ReadWord(option, value, VerifyWords, word)) return false;
        Chosen.Verify = TlsVerify(word);
        return true;
    }
    if (option == "--tls-profile") {
        if (!ReadWord(option, value, ProfileWords, word)) return false;
        Chosen.Profile = TlsProfile(word);
        return true;
    }
    return Refuse("unknown TLS option: " + option);
}

bool ReadSwitch(const std::string& option, TlsRequest& request) {
    bool* flag = option == "--tls"           ? &request.Both
                 : option == "--tls-listen"  ? &request.Listen
                 : option == "--tls-forward" ? &request.Forward
                                             : nullptr;
    if (flag) *flag = true;
    return flag != nullptr;
}

bool IsTlsOption(const char* argument) {
    return std::strncmp(argument, "--tls", 5) == 0 &&
           (argument[5] == '\0' || argument[5] == '-' || argument[5] == '=');
}

} // namespace

bool ReadTlsOptions(int argc, char** argv, int& first, TlsRequest& request) {
    Chosen = TlsSettings();
    SettingGiven = false;
    request = TlsRequest();
    int i = 1;
    for (; i < argc && IsTlsOption(argv[i]); ++i) {
        std::string option = argv[i];
        const size_t equals = option.find('=');
        std::string value;
        if (equals != std::string::npos) {
            value = option.substr(equals + 1);
            option.resize(equals);
        }
        if (equals == std::string::npos && ReadSwitch(option, request)) continue;
        if (equals == std::string::npos) {
            if (i + 1 >= argc) return Refuse("option " + option + " needs a value");
            value = argv[++i];
        }
        if (!ReadSetting(option, value)) return false;
    }
    first = i;
    if (SettingGiven && !request.Any())
        return Refuse("TLS settings need --tls (or --tls-listen, --tls-forward)");
    return true;
}

bool LoadTls(const TlsRequest& request, TlsSides sides) {
    ClientTls = nullptr;
    ServerTls = nullptr;
    if (!request.Any()) return true;
    const bool gateway = sides == TlsSides::Gateway;
    const bool accepting =
        sides == TlsSides::Accepting || (gateway && (request.Both || request.Listen));
    const bool connecting =
        sides == TlsSides::Connecting || (gateway && (request.Both || request.Forward));
    TlsContext& context = Context();
    if (accepting && Chosen.KeyFile.empty() && Chosen.CertificateFile.empty())
        return Refuse("a TLS server needs its key and certificate (--tls-key, --tls-cert)");
    const bool loaded = context.Load(Chosen);
    if (!loaded) Refuse(context.Failure());
    if (connecting) ClientTls = &context;
    if (accepting) ServerTls = &context;
    return loaded;
}
