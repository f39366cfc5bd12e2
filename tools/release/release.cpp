// quillon-release: the vendor's side of updates. It makes the update key, signs setup programs
// and publishes them to the appcast feed in exactly the form the updater reads back.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error_text.h"
#include "base/numbers.h"
#include "base/paths.h"
#include "base/result.h"
#include "base/text.h"
#include "digest_check.h"
#include "feed/feed.h"
#include "feed_writer.h"
#include "files.h"
#include "process.h"
#include "signing.h"
#include "update/verify.h"

namespace quillon::release {
namespace {

// Prefix of every message report writes to standard error.
constexpr std::string_view kProgram = "quillon-release";
// The Wine program the probe uses when --wine is not given.
constexpr std::string_view kDefaultWine = "/usr/lib/wine/wine64";
// Exit codes match the usage text: 1 for a refusal, 2 for a command line not understood.
constexpr int kRefused = 1;
constexpr int kBadUsage = 2;

constexpr std::string_view kUsage = R"(usage: quillon-release COMMAND [OPTIONS]

Makes the update key, signs setup programs and publishes them to the appcast feed.

  keygen --private-key FILE [--force]
      Makes an Ed25519 key pair, writes the private key to FILE (PKCS#8 PEM, mode 0600;
      an existing FILE is replaced only with --force) and prints the public key: the
      44 characters that QUILLON_UPDATE_KEY takes.

  public-key --private-key FILE
      Prints the public key of FILE again.

  sign --private-key FILE SETUP.exe
      Prints the enclosure attributes of SETUP.exe:
      sparkle:edSignature="..." length="..."

  publish --private-key FILE --feed APPCAST.xml --setup SETUP.exe --version TEXT
          --build N --url URL --download-host HOST [--wine PATH] [--no-probe]
      Signs SETUP.exe and adds it as the first item of APPCAST.xml (made when missing).
      Refuses a build not above the feed's newest, a URL outside https://HOST/download/,
      and a setup program whose "--print-build", run through PATH (default
      /usr/lib/wine/wine64, in a throwaway prefix unless WINEPREFIX is set), reports
      another build. --no-probe skips that run, for tests without a Windows program.

  sign and publish refuse a setup program changed since the build stamped its digest
  into it, other than by an Authenticode signature: it would fail its own check.

  authenticode --cert CERT.pem --key KEY.pem SETUP.exe [--out SIGNED.exe]
      Signs SETUP.exe with Authenticode through osslsigncode (in place without --out).
      Do it before sign or publish: it changes the file.

  help
      Shows this text.

Exit code 0 on success, 1 when the command refuses (nothing is written then), 2 for a
command line it does not understand.
)";

// Parsed command line: values holds options given with a value, flags the bare options, operands
// every argument not starting with "--". std::less<> allows lookups by string_view without
// building a string.
struct Options {
    std::map<std::string, std::string, std::less<>> values;
    std::set<std::string, std::less<>> flags;
    std::vector<std::string> operands;

    // Dereferences find without a check, so only names from the grammar's required list, which
    // parse_options guarantees, may be asked for; optional names are looked up with values.find.
    const std::string& value(std::string_view name) const { return values.find(name)->second; }
    bool has(std::string_view name) const { return flags.contains(name); }
};

// The options a command accepts; operands is the exact number of plain arguments it needs.
struct Grammar {
    std::vector<std::string_view> required;
    std::vector<std::string_view> optional;
    std::vector<std::string_view> flags;
    std::size_t operands = 0;
};

bool listed(const std::vector<std::string_view>& names, std::string_view name) {
    for (const auto candidate : names) {
        if (candidate == name) return true;
    }
    return false;
}

// Example: "sign --private-key k.pem app.exe" gives values {--private-key: k.pem} and operands
// {app.exe}, matching sign's one operand. The argument after a value option is always taken as its
// value, even when it starts with "--".
Result<Options> parse_options(std::string_view command, std::span<char* const> arguments, const Grammar& grammar) {
    Options options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        // Anything not starting with "--", including "-h" or "-", is an operand.
        if (!argument.starts_with("--")) {
            options.operands.emplace_back(argument);
            continue;
        }
        // Flags are matched before value options, and a repeated flag is refused like a repeated
        // value.
        if (listed(grammar.flags, argument)) {
            if (!options.flags.emplace(argument).second) return SetupError{std::string(argument) + " is given twice"};
            continue;
        }
        if (!listed(grammar.required, argument) && !listed(grammar.optional, argument)) {
            return SetupError{"unknown option " + std::string(argument) + " for " + std::string(command)};
        }
        // A value option as the last argument has nothing to take.
        if (i + 1 == arguments.size()) return SetupError{std::string(argument) + " needs a value"};
        // emplace fails for a name already present; ++i skips the consumed value.
        if (!options.values.emplace(argument, arguments[++i]).second) {
            return SetupError{std::string(argument) + " is given twice"};
        }
    }
    for (const auto name : grammar.required) {
        if (!options.values.contains(name)) return SetupError{std::string(command) + " needs " + std::string(name)};
    }
    // With too many operands, the last one is named in the message.
    if (options.operands.size() > grammar.operands) return SetupError{"unexpected argument " + options.operands.back()};
    if (options.operands.size() < grammar.operands) {
        return SetupError{std::string(command) + " needs the setup program's file name"};
    }
    return options;
}

Status print_public_key(EVP_PKEY& key) {
    const auto text = public_key_text(key);
    if (!text) return text.error();
    std::cout << *text << '\n';
    return success();
}

// Without --force, any existing entry is refused, a dangling symlink included, because
// symlink_status does not follow links; create_private_file also refuses, which covers a file
// appearing between the check and the write. The public key is printed only after the private key
// is on disk.
Status keygen(const Options& options) {
    const std::filesystem::path file = options.value("--private-key");
    const bool force = options.has("--force");
    if (!force && std::filesystem::symlink_status(file).type() != std::filesystem::file_type::not_found) {
        return SetupError{file.string() + " already exists; use --force to replace it"};
    }
    auto key = generate_signing_key();
    if (!key) return key.error();
    const auto pem = private_key_pem(**key);
    if (!pem) return pem.error();
    const Status written = force ? replace_file(file, (*pem)->text(), 0600) : create_private_file(file, (*pem)->text());
    if (!written) return written;
    return print_public_key(**key);
}

// Prints the public half of an existing key file, the same text keygen printed.
Status public_key(const Options& options) {
    auto key = read_signing_key(options.value("--private-key"));
    if (!key) return key.error();
    return print_public_key(**key);
}

// The signature and what the updater checks it with, verified by the updater's own code
// before anything is shown or published.
struct SignedSetup {
    // The setup bytes that were checked and signed, kept so the written feed can be verified
    // against them.
    std::vector<std::uint8_t> content;
    std::string signature;
    std::string public_key;
};

// The setup program's bytes, read once, so that what is signed is what passed its own check.
Result<std::vector<std::uint8_t>> read_setup(const std::filesystem::path& setup) {
    // The bytes checked here are the same bytes sign_setup signs, so a change to the file between
    // check and signature cannot slip in.
    auto content = read_file(setup);
    if (!content) return content.error();
    const Status checked = check_program_digest(*content, setup.string());
    if (!checked) return checked.error();
    return content;
}

// content is taken by value so callers move it in and it ends in SignedSetup uncopied. The item
// carries only the signature and length handed to verify_download_with_key; a signature that fails
// the updater's verifier is refused before anything is printed or written.
Result<SignedSetup> sign_setup(EVP_PKEY& key, const std::filesystem::path& setup, std::vector<std::uint8_t> content) {
    auto public_key = public_key_text(key);
    if (!public_key) return public_key.error();
    auto signature = sign_content(key, content);
    if (!signature) return signature.error();
    AppcastItem item;
    item.signature = *signature;
    item.length = content.size();
    if (!verify_download_with_key(content, item, *public_key)) {
        return SetupError{"the signature made for " + setup.string() + " does not verify with the key's public half"};
    }
    return SignedSetup{std::move(content), std::move(*signature), std::move(*public_key)};
}

// Reads the key, checks the setup's digest, signs and prints; it writes no file.
Status sign(const Options& options) {
    auto key = read_signing_key(options.value("--private-key"));
    if (!key) return key.error();
    const std::filesystem::path setup_path = options.operands.front();
    auto content = read_setup(setup_path);
    if (!content) return content.error();
    const auto setup = sign_setup(**key, setup_path, std::move(*content));
    if (!setup) return setup.error();
    // The two enclosure attributes in the form the usage text shows.
    std::cout << "sparkle:edSignature=\"" << setup->signature << "\" length=\"" << setup->content.size() << "\"\n";
    return success();
}

// A fresh Wine prefix for the probe, removed afterwards with its wineserver.
class ThrowawayPrefix {
public:
    // Not copyable: a copy's destructor would remove the same directory again.
    ThrowawayPrefix(const ThrowawayPrefix&) = delete;
    ThrowawayPrefix& operator=(const ThrowawayPrefix&) = delete;

    // mkdtemp replaces the XXXXXX in the string itself and makes the directory; the private
    // constructor means a ThrowawayPrefix exists only for a directory made here, and the
    // unique_ptr gives its removal one owner.
    static Result<std::unique_ptr<ThrowawayPrefix>> make(std::filesystem::path wine) {
        std::error_code error;
        std::string pattern = (std::filesystem::temp_directory_path(error) / "quillon-release-wine.XXXXXX").string();
        if (error || ::mkdtemp(pattern.data()) == nullptr) {
            return within("couldn't make a throwaway Wine prefix", posix_error(errno));
        }
        return std::unique_ptr<ThrowawayPrefix>(new ThrowawayPrefix(pattern, std::move(wine)));
    }

    // wineserver is looked for beside the Wine program; -k ends it and -w waits for it, so
    // remove_all does not race a server still using the prefix.
    ~ThrowawayPrefix() {
        // Wine keeps a server per prefix for a few seconds after its last program; end ours first.
        const auto server = wine_.parent_path() / "wineserver";
        if (::access(server.c_str(), X_OK) == 0) {
            const std::vector<EnvironmentChange> environment = {{"WINEPREFIX", path_.string()}};
            // Best effort: a prefix whose server is already gone is removed all the same.
            (void)run_program({server.string(), "-k"}, environment);
            (void)run_program({server.string(), "-w"}, environment);
        }
        // The error_code overload keeps the destructor from throwing.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path& path() const { return path_; }

private:
    ThrowawayPrefix(std::filesystem::path path, std::filesystem::path wine)
        : path_(std::move(path)), wine_(std::move(wine)) {}
    std::filesystem::path path_;
    std::filesystem::path wine_;
};

// The updater runs a download with "--print-build" and takes it only when the printed build is
// the feed's; ask the program the same question before the feed promises that build.
Status probe_build(const std::string& wine, const std::filesystem::path& setup, std::uint32_t build) {
    // throwaway lives to the end of the function, so a prefix it made is removed on every return
    // after the run.
    std::unique_ptr<ThrowawayPrefix> throwaway;
    std::string prefix;
    // An empty WINEPREFIX counts as unset.
    if (const char* set = std::getenv("WINEPREFIX"); set != nullptr && *set != '\0') {
        prefix = set;
    } else {
        auto made = ThrowawayPrefix::make(wine);
        if (!made) return made.error();
        throwaway = std::move(*made);
        prefix = throwaway->path().string();
    }
    // WINEDEBUG=-all turns off Wine's debug messages for the run.
    const auto run =
        run_program({wine, setup.string(), "--print-build"}, {{"WINEPREFIX", prefix}, {"WINEDEBUG", "-all"}});
    // run fails only when the Wine program could not be started, hence the hint about --wine.
    if (!run) return SetupError{error_text(run.error()) + " (set the Wine program with --wine)"};
    // Only standard output, trimmed, is parsed; the exit code appears only in the refusal message.
    const auto printed = parse_build_number(trim_white_space(run->output));
    if (!printed) {
        return SetupError{setup.string() + " --print-build printed no build number (exit code " +
                          std::to_string(run->exit_code) + "), so the updater would refuse it"};
    }
    if (*printed != build) {
        return SetupError{setup.string() + " reports build " + std::to_string(*printed) + ", not " +
                          std::to_string(build) + ", so the updater would refuse it"};
    }
    return success();
}

// Compares every field publish puts into the item.
bool same_item(const AppcastItem& a, const AppcastItem& b) {
    return a.version == b.version && a.build == b.build && a.url == b.url && a.length == b.length &&
           a.signature == b.signature;
}

// The feed as the updater sees it: curl's bytes with broken UTF-8 replaced, then the reader.
std::optional<AppcastItem> read_first_item(const std::vector<std::uint8_t>& feed) {
    // Returns nothing when the text yields no readable first item.
    return read_appcast(sanitize_utf8(std::string_view(reinterpret_cast<const char*>(feed.data()), feed.size())));
}

// Reads the written feed back with the updater's reader and verifier; on any difference puts
// the old feed back (or removes a feed this run created).
Status check_written_feed(const std::filesystem::path& feed_path, const AppcastItem& meant, const SignedSetup& setup,
                          const std::optional<std::vector<std::uint8_t>>& old_feed, mode_t mode) {
    // A failed read, an unreadable feed, any differing field or a signature that does not verify
    // all count as a difference.
    const auto written = read_file(feed_path);
    const auto item = written ? read_first_item(*written) : std::nullopt;
    if (item && same_item(*item, meant) && verify_download_with_key(setup.content, *item, setup.public_key)) {
        return success();
    }
    std::string message = "the feed written does not read back as the new item";
    if (old_feed) {
        // The old bytes go back with the same mode the new feed was written with.
        const Status restored = replace_file(
            feed_path, std::string_view(reinterpret_cast<const char*>(old_feed->data()), old_feed->size()), mode);
        message += restored ? "; the old feed is back in place" : "; " + error_text(restored.error());
    } else {
        std::error_code ignored;
        std::filesystem::remove(feed_path, ignored);
        message += "; it was removed";
    }
    return SetupError{message};
}

// Every check (arguments, key, feed order, digest, probe, signature) runs before the one write, so
// a refusal leaves the feed untouched; only a failed read-back after the write undoes it.
Status publish(const Options& options) {
    const std::string& host = options.value("--download-host");
    const std::string& version = options.value("--version");
    const std::string& url = options.value("--url");
    const std::filesystem::path feed_path = options.value("--feed");
    const std::filesystem::path setup_path = options.value("--setup");
    // The message gives the range parse_build_number accepts.
    const auto build = parse_build_number(options.value("--build"));
    if (!build) return SetupError{"--build " + options.value("--build") + " is not a build number (0 to 4294967295)"};
    // The first problem found is the one reported.
    for (const auto& problem : {download_host_problem(host), version_problem(version), url_problem(url, host)}) {
        if (problem) return SetupError{*problem};
    }

    auto key = read_signing_key(options.value("--private-key"));
    if (!key) return key.error();

    // A missing feed is not an error: the base is then a new feed for the host.
    const auto old_feed = read_file_if_present(feed_path);
    if (!old_feed) return old_feed.error();
    std::string base = new_feed(host);
    if (*old_feed) {
        base.assign((*old_feed)->begin(), (*old_feed)->end());
        // A feed without "<item>" is used as it stands with no build to compare. Otherwise its
        // first item must read back and its build be lower: with newest build 41, --build 41 is
        // refused and 42 accepted.
        if (base.find("<item>") != std::string::npos) {
            const auto newest = read_first_item(**old_feed);
            if (!newest)
                return SetupError{"the first item of " + feed_path.string() + " is not readable by the updater"};
            if (*build <= newest->build) {
                return SetupError{"build " + std::to_string(*build) + " is not above build " +
                                  std::to_string(newest->build) + ", the newest in " + feed_path.string() +
                                  "; the updater would never take it"};
            }
        }
    }

    auto content = read_setup(setup_path);
    if (!content) return content.error();
    // The probe runs after the digest check and before signing, so a refused probe signs nothing.
    if (!options.has("--no-probe")) {
        const auto wine_value = options.values.find("--wine");
        const std::string wine = wine_value == options.values.end() ? std::string(kDefaultWine) : wine_value->second;
        const Status probed = probe_build(wine, setup_path, *build);
        if (!probed) return probed;
    }

    const auto setup = sign_setup(**key, setup_path, std::move(*content));
    if (!setup) return setup.error();
    const AppcastItem item{version, url, setup->signature, setup->content.size(), *build};
    // A failure to insert the item is reported under the feed's path.
    const auto feed = add_first_item(base, format_item(item));
    if (!feed) return within(feed_path.string(), feed.error());

    // An existing feed keeps its permission bits; a new one gets 0644.
    const mode_t mode = file_mode(feed_path).value_or(0644);
    const Status replaced = replace_file(feed_path, *feed, mode);
    if (!replaced) return replaced;
    // *old_feed is empty when this run created the feed, and check_written_feed then removes it
    // instead of restoring.
    const Status checked = check_written_feed(feed_path, item, *setup, *old_feed, mode);
    if (!checked) return checked;
    std::cout << "published version " << version << " (build " << *build << ") as the first item of "
              << feed_path.string() << '\n';
    return success();
}

Status authenticode(const Options& options) {
    // osslsigncode is searched for in PATH, unlike the Wine program, which is given as a path.
    const auto tool = find_on_path("osslsigncode");
    if (!tool) return SetupError{"osslsigncode is not installed (apt-get install osslsigncode)"};
    const std::filesystem::path input = options.operands.front();
    const auto out_value = options.values.find("--out");
    const std::filesystem::path output =
        out_value == options.values.end() ? input : std::filesystem::path(out_value->second);
    // Each file is read once only to confirm it is readable before osslsigncode runs; the contents
    // are discarded.
    for (const auto& file : {options.value("--cert"), options.value("--key"), input.string()}) {
        const auto readable = read_file(file);
        if (!readable) return readable.error();
    }

    // osslsigncode only writes a file that does not exist yet; it goes into a new folder beside
    // the target and is renamed over the target only once signing succeeded.
    std::string folder = output.string() + ".signing-XXXXXX";
    // The folder sits beside the output so the final rename stays within one filesystem.
    if (::mkdtemp(folder.data()) == nullptr) {
        return within("couldn't create a folder beside " + output.string(), posix_error(errno));
    }
    const std::string temporary = folder + "/signed.exe";
    // Removes the folder with any partial output and hands the error back for returning.
    const auto fail = [&](SetupError error) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        return error;
    };
    const auto run = run_program({tool->string(), "sign", "-certs", options.value("--cert"), "-key",
                                  options.value("--key"), "-h", "sha256", "-in", input.string(), "-out", temporary});
    if (!run) return fail(run.error());
    if (run->exit_code != 0) {
        // Standard error is preferred when it has text; newlines become spaces so the refusal
        // prints as one line.
        std::string reason(trim_white_space(run->errors.empty() ? run->output : run->errors));
        for (auto& c : reason) {
            if (c == '\n' || c == '\r') c = ' ';
        }
        return fail(SetupError{"osslsigncode couldn't sign " + input.string() + ": " + reason});
    }
    // The signed file keeps the input's mode, 0755 when that cannot be read.
    const mode_t mode = file_mode(input).value_or(0755);
    // chmod comes before rename so the file appears at its destination already with its final
    // mode; rename replaces the input itself when --out is absent.
    if (::chmod(temporary.c_str(), mode) != 0 || ::rename(temporary.c_str(), output.c_str()) != 0) {
        return fail(within("couldn't write " + output.string(), posix_error(errno)));
    }
    ::rmdir(folder.c_str());
    std::cout << "signed " << output.string() << " with Authenticode\n";
    return success();
}

// One command: its name, the options it accepts and the function run with them.
struct Command {
    std::string_view name;
    Grammar grammar;
    Status (*run)(const Options&);
};

// publish takes its setup program through --setup and so has no operands; sign and authenticode
// each need exactly one.
const Command kCommands[] = {
    {"keygen", {{"--private-key"}, {}, {"--force"}, 0}, keygen},
    {"public-key", {{"--private-key"}, {}, {}, 0}, public_key},
    {"sign", {{"--private-key"}, {}, {}, 1}, sign},
    {"publish",
     {{"--private-key", "--feed", "--setup", "--version", "--build", "--url", "--download-host"},
      {"--wine"},
      {"--no-probe"},
      0},
     publish},
    {"authenticode", {{"--cert", "--key"}, {"--out"}, {}, 1}, authenticode},
};

// Returns the code so callers can return report's result directly.
int report(int code, std::string_view message) {
    std::cerr << kProgram << ": " << message << '\n';
    return code;
}

// arguments excludes the program name. Help is recognised only as the first argument; a parse
// error exits with 2 and a refusal from the command with 1.
int run(std::span<char* const> arguments) {
    if (arguments.empty()) return report(kBadUsage, "no command given; run 'quillon-release help' for usage");
    const std::string_view name = arguments.front();
    if (name == "help" || name == "--help" || name == "-h") {
        std::cout << kUsage;
        return 0;
    }
    for (const auto& command : kCommands) {
        if (command.name != name) continue;
        const auto options = parse_options(name, arguments.subspan(1), command.grammar);
        if (!options) return report(kBadUsage, error_text(options.error()) + "; run 'quillon-release help' for usage");
        const Status status = command.run(*options);
        if (!status) return report(kRefused, error_text(status.error()));
        return 0;
    }
    return report(kBadUsage, "unknown command " + std::string(name) + "; run 'quillon-release help' for usage");
}

}  // namespace
}  // namespace quillon::release

int main(int argc, char** argv) {
    // argv + 1 skips the program name, so run sees the command first.
    return quillon::release::run(std::span<char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
}
