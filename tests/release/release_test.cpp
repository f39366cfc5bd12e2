// The release command as a script calls it: the built quillon-release run as a child process.
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "base/error_text.h"
#include "crypto/base64.h"
#include "feed/feed.h"
#include "process.h"
#include "slot_record.h"
#include "update/verify.h"

namespace quillon::release {
namespace {

namespace fs = std::filesystem;

constexpr const char* kHost = "download.example.com";
constexpr const char* kUrl6 = "https://download.example.com/download/Quillon-Host-Setup-6.exe";

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(const fs::path& file, std::string_view text,
                fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
    std::ofstream(file, std::ios::binary) << text;
    fs::permissions(file, perms);
}

std::string pem_of(EVP_PKEY* key, const EVP_CIPHER* cipher = nullptr) {
    BIO* bio = BIO_new(BIO_s_mem());
    char passphrase[] = "secret";
    if (cipher != nullptr) {
        PEM_write_bio_PKCS8PrivateKey(bio, key, cipher, passphrase, 6, nullptr, nullptr);
    } else {
        PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    }
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    EVP_PKEY_free(key);
    return pem;
}

std::vector<std::uint8_t> bytes_of(const std::string& text) {
    return {text.begin(), text.end()};
}

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

mode_t mode_of(const fs::path& file) {
    struct stat status {};
    EXPECT_EQ(::stat(file.c_str(), &status), 0);
    return status.st_mode & 07777;
}

class ReleaseCommand : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "release-test.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        work = dir / "work";
        fs::create_directories(work);
        fs::create_directories(dir / "tmp");
        key = work / "update-key.pem";
        feed = work / "appcast.xml";
    }
    void TearDown() override { fs::remove_all(dir); }

    ProgramRun run(std::vector<std::string> arguments, std::vector<EnvironmentChange> environment = {}) {
        arguments.insert(arguments.begin(), QUILLON_RELEASE_EXE);
        // The probe's own prefix goes under this test's folder, and an outer WINEPREFIX (the test
        // suite sets one for Wine) does not leak in.
        environment.insert(environment.begin(), {{"TMPDIR", (dir / "tmp").string()}, {"WINEPREFIX", ""}});
        auto result = run_program(arguments, environment);
        EXPECT_TRUE(result) << error_text(result.error());
        return result ? *result : ProgramRun{};
    }

    std::string make_key() {
        const auto made = run({"keygen", "--private-key", key.string()});
        EXPECT_EQ(made.exit_code, 0) << made.errors;
        return made.output.substr(0, made.output.find('\n'));
    }

    // A setup program of the given build, stamped with its digest as the build's last step
    // stamps one: the small test program with bytes of its own appended, so that each build's
    // file differs. The probe runs whatever --wine names, so a shell script answers
    // "--print-build" the way Wine would relay the Windows program's answer, and notes what it
    // was started with.
    fs::path make_setup(std::uint32_t build, std::string printed = "") {
        const fs::path setup = work / ("Quillon-Host-Setup-" + std::to_string(build) + ".exe");
        std::string content = read_text(QUILLON_RELEASE_TEST_PROGRAM);
        content += "stand-in setup program, build " + std::to_string(build) + "\n";
        for (int i = 0; i < 200; ++i)
            content += static_cast<char>(i * 7 + build);
        write_text(setup, content);
        stamp(setup);
        make_wine(build, printed);
        return setup;
    }

    // What stamp_digest does after the link.
    static void stamp(const fs::path& program) {
        const auto stamped = run_program({QUILLON_STAMP_DIGEST_EXE, program.string()});
        ASSERT_TRUE(stamped);
        ASSERT_EQ(stamped->exit_code, 0) << stamped->errors;
    }

    void make_wine(std::uint32_t build, std::string printed = "") {
        if (printed.empty()) printed = " " + std::to_string(build) + "\\r\\n";
        wine = dir / ("wine-" + std::to_string(build));
        write_text(wine,
                   "#!/bin/sh\n"
                   "printf '%s\\n%s\\n%s\\n%s\\n' \"$1\" \"$2\" \"$WINEPREFIX\" \"$WINEDEBUG\" > '" +
                       (dir / "probe.log").string() +
                       "'\n"
                       "[ -d \"$WINEPREFIX\" ] || exit 3\n"
                       "printf '" +
                       printed + "'\n",
                   fs::perms::owner_all);
    }

    std::vector<std::string> publish_arguments(const fs::path& setup, std::string version, std::uint32_t build,
                                               std::string url) {
        return {"publish",
                "--private-key",
                key.string(),
                "--feed",
                feed.string(),
                "--setup",
                setup.string(),
                "--version",
                version,
                "--build",
                std::to_string(build),
                "--url",
                url,
                "--download-host",
                kHost,
                "--wine",
                wine.string()};
    }

    // Every refusal: exit code 1, one line on stderr that says why, and nothing written.
    void expect_refused(const std::vector<std::string>& arguments, const std::string& reason) {
        const std::string feed_before = fs::exists(feed) ? read_text(feed) : "(none)";
        const auto names_before = names_in(work);
        const auto refused = run(arguments);
        EXPECT_EQ(refused.exit_code, 1);
        EXPECT_NE(refused.errors.find(reason), std::string::npos) << refused.errors;
        EXPECT_EQ(std::count(refused.errors.begin(), refused.errors.end(), '\n'), 1) << refused.errors;
        EXPECT_EQ(refused.output, "");
        EXPECT_EQ(fs::exists(feed) ? read_text(feed) : "(none)", feed_before);
        EXPECT_EQ(names_in(work), names_before);
    }

    fs::path dir, work, key, feed, wine;
};

TEST_F(ReleaseCommand, KeygenWritesAnOwnerOnlyPkcs8KeyAndPrintsOnlyThePublicKey) {
    const mode_t old_mask = ::umask(0);  // the key stays private even when the caller's umask allows more
    const auto made = run({"keygen", "--private-key", key.string()});
    ::umask(old_mask);
    ASSERT_EQ(made.exit_code, 0) << made.errors;

    ASSERT_EQ(made.output.size(), 45u);
    EXPECT_EQ(made.output.back(), '\n');
    const auto public_key = decode_base64(made.output.substr(0, 44));
    ASSERT_TRUE(public_key);
    EXPECT_EQ(public_key->size(), 32u);

    EXPECT_EQ(mode_of(key), 0600u);
    const std::string pem = read_text(key);
    EXPECT_TRUE(pem.starts_with("-----BEGIN PRIVATE KEY-----\n")) << pem;
    EXPECT_EQ(made.errors, "");

    const auto again = run({"public-key", "--private-key", key.string()});
    EXPECT_EQ(again.exit_code, 0);
    EXPECT_EQ(again.output, made.output);
}

TEST_F(ReleaseCommand, KeygenReplacesAnExistingFileOnlyWithForce) {
    write_text(key, "the old key\n",
               fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    expect_refused({"keygen", "--private-key", key.string()}, "--force");
    EXPECT_EQ(read_text(key), "the old key\n");

    const auto first = run({"keygen", "--private-key", key.string(), "--force"});
    ASSERT_EQ(first.exit_code, 0) << first.errors;
    EXPECT_EQ(mode_of(key), 0600u);
    EXPECT_EQ(run({"public-key", "--private-key", key.string()}).output, first.output);
    EXPECT_EQ(names_in(work), std::set<std::string>{"update-key.pem"});

    const auto second = run({"keygen", "--private-key", key.string(), "--force"});
    ASSERT_EQ(second.exit_code, 0);
    EXPECT_NE(second.output, first.output);
}

TEST_F(ReleaseCommand, SignPrintsEnclosureAttributesThatTheUpdaterVerifies) {
    const std::string public_key = make_key();
    const fs::path setup = make_setup(6);
    const auto signed_setup = run({"sign", "--private-key", key.string(), setup.string()});
    ASSERT_EQ(signed_setup.exit_code, 0) << signed_setup.errors;

    std::smatch match;
    ASSERT_TRUE(std::regex_match(signed_setup.output, match,
                                 std::regex("sparkle:edSignature=\"([A-Za-z0-9+/]{86}==)\" length=\"([0-9]+)\"\n")))
        << signed_setup.output;
    const auto content = bytes_of(read_text(setup));
    AppcastItem item;
    item.signature = match[1];
    item.length = std::stoull(match[2]);
    EXPECT_EQ(item.length, content.size());
    EXPECT_TRUE(verify_download_with_key(content, item, public_key));
    EXPECT_FALSE(fs::exists(dir / "probe.log"));  // signing alone asks the program nothing
}

// Keys the command must turn down by name rather than sign with, prompt for, or crash on.
TEST_F(ReleaseCommand, RefusesKeyFilesThatHoldNoUsableEd25519Key) {
    const fs::path setup = make_setup(6);
    struct Case {
        std::string name, pem, reason;
    };
    std::vector<Case> cases;

    cases.push_back({"ec.pem", pem_of(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")), "type EC, not Ed25519"});
    cases.push_back({"encrypted.pem", pem_of(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_aes_256_cbc()),
                     "holds no unencrypted PEM private key"});
    cases.push_back({"garbage.pem", "not a key at all\n", "holds no unencrypted PEM private key"});
    cases.push_back({"missing.pem", "", "couldn't read"});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        key = dir / c.name;
        if (!c.pem.empty()) write_text(key, c.pem);
        expect_refused({"sign", "--private-key", key.string(), setup.string()}, c.reason);
        expect_refused({"public-key", "--private-key", key.string()}, c.reason);
        expect_refused(publish_arguments(setup, "1.6.0", 6, kUrl6), c.reason);
    }
    EXPECT_FALSE(fs::exists(dir / "probe.log"));
}

// keygen, sign and publish twice, then the updater's reader and verifier on the result.
TEST_F(ReleaseCommand, PublishedBuildsReadBackNewestFirstAndVerify) {
    const std::string public_key = make_key();
    const fs::path setup5 = make_setup(5);
    const auto first = run(publish_arguments(setup5, "1.6.0", 5, "https://download.example.com/download/setup-5.exe"));
    ASSERT_EQ(first.exit_code, 0) << first.errors;
    const fs::path setup6 = make_setup(6);
    const auto second = run(publish_arguments(setup6, "1.7.0 beta", 6, kUrl6));
    ASSERT_EQ(second.exit_code, 0) << second.errors;
    EXPECT_EQ(second.errors, "");
    EXPECT_EQ(second.output, "published version 1.7.0 beta (build 6) as the first item of " + feed.string() + "\n");

    const std::string text = read_text(feed);
    EXPECT_NE(text.find("xmlns:sparkle=\"https://marrowby.com/xml-namespaces/appcast\""), std::string::npos);
    const auto newest = read_appcast(text);
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->build, 6u);
    EXPECT_EQ(newest->version, "1.7.0 beta");
    EXPECT_EQ(newest->url, kUrl6);
    const auto content6 = bytes_of(read_text(setup6));
    EXPECT_EQ(newest->length, content6.size());
    EXPECT_TRUE(verify_download_with_key(content6, *newest, public_key));

    // The older item follows, intact.
    const auto older = read_appcast(text.substr(text.find("</item>") + 7));
    ASSERT_TRUE(older);
    EXPECT_EQ(older->build, 5u);
    EXPECT_EQ(older->version, "1.6.0");
    EXPECT_TRUE(verify_download_with_key(bytes_of(read_text(setup5)), *older, public_key));
    EXPECT_FALSE(verify_download_with_key(content6, *older, public_key));

    EXPECT_EQ(names_in(work), (std::set<std::string>{"appcast.xml", "update-key.pem", "Quillon-Host-Setup-5.exe",
                                                     "Quillon-Host-Setup-6.exe"}));
}

TEST_F(ReleaseCommand, PublishRefusesWhatTheUpdaterWouldNotTake) {
    make_key();
    const fs::path setup6 = make_setup(6);
    ASSERT_EQ(run(publish_arguments(setup6, "1.7.0", 6, kUrl6)).exit_code, 0);
    const fs::path setup7 = make_setup(7);
    const std::string url7 = "https://download.example.com/download/Quillon-Host-Setup-7.exe";

    struct Case {
        std::string version;
        std::uint32_t build;
        std::string url, reason;
    };
    const Case cases[] = {
        {"1.7.0", 6, url7, "build 6 is not above build 6"},
        {"1.7.0", 5, url7, "build 5 is not above build 6"},
        {"1.8.0", 7, "http://download.example.com/download/Quillon-Host-Setup-7.exe",
         "does not begin with https://download.example.com/download/"},
        {"1.8.0", 7, "https://other.example.com/download/Quillon-Host-Setup-7.exe", "does not begin with"},
        {"1.8.0", 7, "https://download.example.com/Quillon-Host-Setup-7.exe", "does not begin with"},
        {"1.8.0", 7, "https://download.example.com/downloads/Quillon-Host-Setup-7.exe", "does not begin with"},
        {"1.8.0", 7, url7 + "\"", "cannot carry"},
        {"1.8.0", 7, url7 + "?a>b", "cannot carry"},
        {"<b>1.8.0</b>", 7, url7, "version text holds"},
        {"1.8.0</sparkle:shortVersionString>", 7, url7, "version text holds"},
        {" 1.8.0", 7, url7, "white space"},
        {"1.8.0 ", 7, url7, "white space"},
        {"", 7, url7, "version text is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version + " " + std::to_string(c.build) + " " + c.url);
        expect_refused(publish_arguments(setup7, c.version, c.build, c.url), c.reason);
    }
    auto bad_build = publish_arguments(setup7, "1.8.0", 7, url7);
    bad_build[10] = "7a";
    expect_refused(bad_build, "is not a build number");
    auto bad_host = publish_arguments(setup7, "1.8.0", 7, url7);
    bad_host[14] = "download.example.com/x";
    expect_refused(bad_host, "not a plain host name");
}

// The updater runs the download with "--print-build" and drops it when the answer differs.
TEST_F(ReleaseCommand, PublishRefusesASetupProgramThatReportsAnotherBuild) {
    make_key();
    struct Case {
        std::string printed, reason;
    };
    const Case cases[] = {
        {"7", "reports build 7, not 6"},
        {"6 (beta)", "printed no build number"},
        {"", "printed no build number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printed);
        const fs::path setup = make_setup(6, c.printed.empty() ? "\\n" : c.printed);
        expect_refused(publish_arguments(setup, "1.7.0", 6, kUrl6), c.reason);
    }
    const fs::path setup = make_setup(6);
    auto no_wine = publish_arguments(setup, "1.7.0", 6, kUrl6);
    no_wine.back() = (dir / "no-such-wine").string();
    expect_refused(no_wine, "couldn't run");

    // The probe can be skipped on purpose, never by accident.
    no_wine.push_back("--no-probe");
    EXPECT_EQ(run(no_wine).exit_code, 0);
}

TEST_F(ReleaseCommand, ProbeRunsInAThrowawayPrefixUnlessOneIsGiven) {
    make_key();
    const fs::path setup = make_setup(6);
    ASSERT_EQ(run(publish_arguments(setup, "1.7.0", 6, kUrl6)).exit_code, 0);
    std::istringstream log(read_text(dir / "probe.log"));
    std::string program, argument, prefix, debug;
    std::getline(log, program);
    std::getline(log, argument);
    std::getline(log, prefix);
    std::getline(log, debug);
    EXPECT_EQ(program, setup.string());
    EXPECT_EQ(argument, "--print-build");
    EXPECT_TRUE(prefix.starts_with((dir / "tmp").string() + "/")) << prefix;
    EXPECT_FALSE(fs::exists(prefix));  // removed after the probe
    EXPECT_EQ(debug, "-all");

    const fs::path own_prefix = dir / "own-prefix";
    fs::create_directories(own_prefix);
    const fs::path setup7 = make_setup(7);
    const auto given = run(publish_arguments(setup7, "1.8.0", 7, "https://download.example.com/download/7.exe"),
                           {{"WINEPREFIX", own_prefix.string()}});
    ASSERT_EQ(given.exit_code, 0) << given.errors;
    EXPECT_NE(read_text(dir / "probe.log").find("\n" + own_prefix.string() + "\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(own_prefix));
}

TEST_F(ReleaseCommand, UrlWithAmpersandsRoundTripsThroughAWellFormedFeed) {
    const std::string public_key = make_key();
    const fs::path setup = make_setup(6);
    const std::string url = "https://download.example.com/download/get?file=setup.exe&build=6&amp;x";
    ASSERT_EQ(run(publish_arguments(setup, "1.7.0", 6, url)).exit_code, 0);

    const std::string text = read_text(feed);
    EXPECT_NE(text.find("url=\"https://download.example.com/download/get?file=setup.exe&amp;build=6&amp;amp;x\""),
              std::string::npos);
    const auto item = read_appcast(text);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->url, url);
    EXPECT_TRUE(verify_download_with_key(bytes_of(read_text(setup)), *item, public_key));

    // An XML parser must accept the feed too: other appcast readers fetch it.
    const auto python = find_on_path("python3");
    if (!python) GTEST_SKIP() << "python3 is not installed, so the feed is not parsed as XML";
    const auto parsed = run_program({python->string(), "-c",
                                     "import sys, xml.dom.minidom as m\n"
                                     "d = m.parse(sys.argv[1])\n"
                                     "print(d.getElementsByTagName('enclosure')[0].getAttribute('url'))",
                                     feed.string()});
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->exit_code, 0) << parsed->errors;
    EXPECT_EQ(parsed->output, url + "\n");
}

// After the stamp of its digest a setup program may change only by an Authenticode signature;
// changed in any other way it fails its own check on every PC. Neither sign nor publish takes
// it, the feed stays as it was and the program is never started.
TEST_F(ReleaseCommand, RefusesASetupProgramChangedAfterItsDigestWasStamped) {
    make_key();
    ASSERT_EQ(run(publish_arguments(make_setup(6), "1.7.0", 6, kUrl6)).exit_code, 0);
    fs::remove(dir / "probe.log");
    const fs::path setup = make_setup(7);
    const std::string url7 = "https://download.example.com/download/Quillon-Host-Setup-7.exe";
    const std::string stamped = read_text(setup);
    const auto record = read_slot_record(bytes_of(stamped));
    ASSERT_TRUE(record);
    const std::size_t slot = record->offset;

    const std::string changed = "has changed since its digest was stamped, other than by an Authenticode signature";
    const std::string unrecorded = "carries no record of its digest slot";
    struct Case {
        std::string name;
        std::function<void(std::string&)> change;
        std::string reason;
    };
    const Case cases[] = {
        {"the byte before the slot", [&](std::string& c) { c[slot - 1] ^= 1; }, changed},
        {"the slot's first byte", [&](std::string& c) { c[slot] ^= 1; }, changed},
        {"the slot's last byte", [&](std::string& c) { c[slot + 63] ^= 1; }, changed},
        {"the byte after the slot", [&](std::string& c) { c[slot + 64] ^= 1; }, changed},
        {"the file's last byte", [](std::string& c) { c.back() ^= 1; }, changed},
        {"a byte appended", [](std::string& c) { c += '\0'; }, changed},
        {"the last byte cut off", [](std::string& c) { c.pop_back(); }, changed},
        {"the slot's address in the record", [](std::string& c) { c[kSlotRecordOffset + 8] ^= 1; },
         "records a digest slot that is not in its read-only sections"},
        {"the slot's offset in the record past the end",
         [](std::string& c) { c.replace(kSlotRecordOffset + 4, 4, "\xc0\xff\xff\xff"); },
         "records a digest slot that is not in its read-only sections"},
        {"the record wiped",
         [](std::string& c) { c.replace(kSlotRecordOffset, kSlotRecordSize, kSlotRecordSize, '\0'); }, unrecorded},
        {"never stamped", [](std::string& c) { c = read_text(QUILLON_RELEASE_TEST_PROGRAM); }, unrecorded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string content = stamped;
        c.change(content);
        write_text(setup, content);
        expect_refused({"sign", "--private-key", key.string(), setup.string()}, c.reason);
        expect_refused(publish_arguments(setup, "1.8.0", 7, url7), c.reason);
        EXPECT_FALSE(fs::exists(dir / "probe.log"));
    }
    write_text(setup, stamped);
    EXPECT_EQ(run(publish_arguments(setup, "1.8.0", 7, url7)).exit_code, 0);
}

TEST_F(ReleaseCommand, PublishRefusesAFeedWhoseFirstItemTheUpdaterCannotRead) {
    make_key();
    const fs::path setup = make_setup(6);
    write_text(feed, "<rss><channel><item><title>hand-made</title></item></channel></rss>\n");
    expect_refused(publish_arguments(setup, "1.7.0", 6, kUrl6), "is not readable by the updater");
}

TEST_F(ReleaseCommand, CommandLinesItDoesNotUnderstandGetUsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"keygen"},
        {"keygen", "--private-key"},
        {"keygen", "--private-key", "a", "--private-key", "b"},
        {"sign", "--private-key", key.string()},
        {"publish", "--private-key", key.string(), "--feed", feed.string()},
        {"public-key", "--private-key", key.string(), "--colour", "blue"},
    };
    for (const auto& arguments : cases) {
        const auto result = run(arguments);
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_NE(result.errors.find("quillon-release help"), std::string::npos) << result.errors;
    }
    EXPECT_EQ(names_in(work), std::set<std::string>{});
    const auto help = run({"help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.output.find("publish --private-key FILE --feed APPCAST.xml"), std::string::npos);
}

class Authenticode : public ReleaseCommand {
protected:
    void SetUp() override {
        ReleaseCommand::SetUp();
        const auto openssl = find_on_path("openssl");
        const auto osslsigncode = find_on_path("osslsigncode");
        if (!openssl || !osslsigncode) GTEST_SKIP() << "openssl or osslsigncode is not installed";
        tool = *osslsigncode;
        cert = dir / "cert.pem";
        cert_key = dir / "cert-key.pem";
        const auto made =
            run_program({openssl->string(), "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                         cert_key.string(), "-out", cert.string(), "-subj", "/CN=Quillon Test Signer", "-days", "2"});
        ASSERT_TRUE(made && made->exit_code == 0);
        program = work / "Quillon-Host-Setup.exe";
        fs::copy_file(QUILLON_RELEASE_TEST_PROGRAM, program);
        unsigned_content = read_text(program);
    }

    bool verifies(const fs::path& file) {
        const auto checked = run_program({tool.string(), "verify", "-CAfile", cert.string(), "-in", file.string()});
        return checked && checked->exit_code == 0;
    }

    fs::path tool, cert, cert_key, program;
    std::string unsigned_content;
};

TEST_F(Authenticode, SignsIntoANewFileOrInPlace) {
    ASSERT_FALSE(verifies(program));
    const fs::path out = work / "signed.exe";
    const auto signed_copy = run(
        {"authenticode", "--cert", cert.string(), "--key", cert_key.string(), program.string(), "--out", out.string()});
    ASSERT_EQ(signed_copy.exit_code, 0) << signed_copy.errors;
    EXPECT_TRUE(verifies(out));
    EXPECT_EQ(read_text(program), unsigned_content);
    EXPECT_EQ(mode_of(out), mode_of(program));

    const auto in_place = run({"authenticode", "--cert", cert.string(), "--key", cert_key.string(), program.string()});
    ASSERT_EQ(in_place.exit_code, 0) << in_place.errors;
    EXPECT_TRUE(verifies(program));
    EXPECT_EQ(names_in(work), (std::set<std::string>{"Quillon-Host-Setup.exe", "signed.exe"}));
}

// The one change a stamped setup program may take: signed with Authenticode it is signed and
// published; a byte appended after the signature, or one changed under it, is refused.
TEST_F(Authenticode, ASignedReleaseIsPublishedAndAChangeAfterTheSignatureIsNot) {
    const std::string public_key = make_key();
    stamp(program);
    const auto signed_program =
        run({"authenticode", "--cert", cert.string(), "--key", cert_key.string(), program.string()});
    ASSERT_EQ(signed_program.exit_code, 0) << signed_program.errors;
    ASSERT_TRUE(verifies(program));
    const std::string content = read_text(program);

    const auto signature = run({"sign", "--private-key", key.string(), program.string()});
    EXPECT_EQ(signature.exit_code, 0) << signature.errors;
    make_wine(6);
    const auto published = run(publish_arguments(program, "1.7.0", 6, kUrl6));
    ASSERT_EQ(published.exit_code, 0) << published.errors;
    const auto item = read_appcast(read_text(feed));
    ASSERT_TRUE(item);
    EXPECT_TRUE(verify_download_with_key(bytes_of(content), *item, public_key));

    const auto record = read_slot_record(bytes_of(content));
    ASSERT_TRUE(record);
    const std::string changed = "has changed since its digest was stamped";
    std::string appended = content + '\0';
    write_text(program, appended);
    expect_refused({"sign", "--private-key", key.string(), program.string()}, changed);
    std::string code_changed = content;
    code_changed[record->offset - 1] ^= 1;
    write_text(program, code_changed);
    expect_refused({"sign", "--private-key", key.string(), program.string()}, changed);
    expect_refused(publish_arguments(program, "1.8.0", 7, "https://download.example.com/download/7.exe"), changed);
}

TEST_F(Authenticode, RefusalsLeaveNothingBehind) {
    const std::string out = (work / "signed.exe").string();
    // A key that does not belong to the certificate.
    const fs::path other_key = dir / "other-key.pem";
    const auto openssl = find_on_path("openssl");
    ASSERT_TRUE(run_program({openssl->string(), "genpkey", "-algorithm", "RSA", "-out", other_key.string()}));
    expect_refused(
        {"authenticode", "--cert", cert.string(), "--key", other_key.string(), program.string(), "--out", out},
        "osslsigncode couldn't sign");
    expect_refused({"authenticode", "--cert", cert.string(), "--key", cert_key.string(), (work / "none.exe").string()},
                   "couldn't read");
    EXPECT_EQ(read_text(program), unsigned_content);

    // Without osslsigncode on PATH the command says what to install.
    const auto names_before = names_in(work);
    const auto missing = run({"authenticode", "--cert", cert.string(), "--key", cert_key.string(), program.string()},
                             {{"PATH", (dir / "tmp").string()}});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.errors.find("osslsigncode is not installed"), std::string::npos) << missing.errors;
    EXPECT_EQ(names_in(work), names_before);
}

}  // namespace
}  // namespace quillon::release
