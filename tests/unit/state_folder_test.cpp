#include "install/state_folder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "fake_items.h"

namespace quillon {
namespace {

using fake::kDirectory;
using fake::kFile;

const std::string kState = "C:\\ProgramData\\Quillon Host";
const std::string kInstallNow = kState + "\\install-now";

// A folder of the user's, which a link in the state directory's place points at.
void add_outside(fake::FileSystem& fs) {
    fs.add("C:\\Users\\user\\folder\\install-now");
}

const std::map<std::string, std::uint32_t> kOutside = {
    {"C:\\Users\\user\\folder", kDirectory},
    {"C:\\Users\\user\\folder\\install-now", kFile},
};

std::map<std::string, std::uint32_t> outside(const fake::FileSystem& fs) {
    return fs.tree("C:\\Users\\user\\folder");
}

TEST(StateFolder, ALinkInItsPlaceIsRemovedAsItselfAndARealOneStays) {
    fake::FileSystem fs;
    add_outside(fs);
    fs.add_link(kState, "C:\\Users\\user\\folder");
    remove_state_directory_link(fs.open(kState).get());
    EXPECT_FALSE(fs.has(kState));
    EXPECT_EQ(outside(fs), kOutside);

    // A real directory stays with what is in it.
    fs.add(kInstallNow);
    remove_state_directory_link(fs.open(kState).get());
    EXPECT_TRUE(fs.has(kInstallNow));
    remove_state_directory_link(nullptr);
}

}  // namespace
}  // namespace quillon
