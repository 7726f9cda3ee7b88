#include "Common/PluginBundle.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

struct SearchCase {
    const char* executablePath;
    std::optional<std::string> bundleFolder;
};

TEST(PluginPathForExecutable, FindsTheNearestBundleFolderOnThePathTextAlone) {
    const SearchCase cases[] = {
        // The executable's own folder is the first one tested.
        {"/Plugins/X.sdPlugin/commandtab", "/Plugins/X.sdPlugin"},
        {"/Plugins/X.sdPlugin/Contents/MacOS/commandtab", "/Plugins/X.sdPlugin"},
        {"/Outer.sdPlugin/Inner.sdPlugin/bin/commandtab", "/Outer.sdPlugin/Inner.sdPlugin"},
        {"/X.sdPlugin/commandtab", "/X.sdPlugin"},
        // No bundle folder up to the root, and the root is never tested.
        {"/Plugins/X/Contents/MacOS/commandtab", std::nullopt},
        {"/commandtab", std::nullopt},
        {"/", std::nullopt},
        {"", std::nullopt},
        // The extension is the text after the last dot, compared case-sensitively.
        {"/Plugins/sdPlugin/commandtab", std::nullopt},
        {"/Plugins/X.SDPLUGIN/commandtab", std::nullopt},
        {"/Plugins/X.sdplugin/commandtab", std::nullopt},
        {"/Plugins/X.SdPlugin/commandtab", std::nullopt},
        {"/Plugins/X.sdPlugin.bak/commandtab", std::nullopt},
        {"/Plugins/X.sdPluginx/commandtab", std::nullopt},
        {"/Plugins/X.new.sdPlugin/commandtab", "/Plugins/X.new.sdPlugin"},
        {"/Plugins/.sdPlugin/commandtab", "/Plugins/.sdPlugin"},
        {"/X.sdPlugin/Plugins/X.sdPlugin.bak/commandtab", "/X.sdPlugin"},
        // The executable's own name is not a folder.
        {"/Plugins/commandtab.sdPlugin", std::nullopt},
        // ".." ends the search, even below a bundle folder; "." is passed over as written.
        {"/Plugins/X.sdPlugin/../bin/commandtab", std::nullopt},
        {"/Plugins/X.sdPlugin/bin/../commandtab", std::nullopt},
        {"/Plugins/X.sdPlugin/./commandtab", "/Plugins/X.sdPlugin"},
        {"/Plugins/./X.sdPlugin/commandtab", "/Plugins/./X.sdPlugin"},
        // Repeated slashes separate like one; the path comes back as written, without a trailing
        // slash.
        {"/Plugins//X.sdPlugin//Contents///commandtab", "/Plugins//X.sdPlugin"},
        {"//X.sdPlugin/commandtab", "//X.sdPlugin"},
        {"/Plugins/X.sdPlugin/commandtab/", "/Plugins/X.sdPlugin"},
        // A relative path is searched as far as it is written.
        {"X.sdPlugin/commandtab", "X.sdPlugin"},
        {"Plugins/X.sdPlugin/Contents/commandtab", "Plugins/X.sdPlugin"},
        {"./X.sdPlugin/commandtab", "./X.sdPlugin"},
        {"commandtab", std::nullopt},
        {"bin/commandtab", std::nullopt},
        {"../X.sdPlugin/commandtab", "../X.sdPlugin"},
        {"X.sdPlugin/../commandtab", std::nullopt},
    };
    for (const SearchCase& c : cases) {
        EXPECT_EQ(PluginBundle::pluginPathForExecutable(c.executablePath), c.bundleFolder)
            << c.executablePath;
    }
}

// Counts how often the search asks for the executable's path.
class PluginPathCache : public ::testing::Test {
protected:
    std::optional<std::string> search() {
        return PluginBundleDetail::cachedPluginPath(cache_, [this] {
            ++lookups_;
            return executablePath_;
        });
    }

    std::optional<std::string> executablePath_;
    std::optional<std::string> cache_;
    int lookups_ = 0;
};

TEST_F(PluginPathCache, KeepsAFoundPathForEveryLaterCall) {
    executablePath_ = "/Plugins/X.sdPlugin/Contents/MacOS/commandtab";
    EXPECT_EQ(search(), "/Plugins/X.sdPlugin");

    executablePath_ = "/Elsewhere/Y.sdPlugin/commandtab";
    EXPECT_EQ(search(), "/Plugins/X.sdPlugin");
    EXPECT_EQ(search(), "/Plugins/X.sdPlugin");
    EXPECT_EQ(lookups_, 1);
}

TEST_F(PluginPathCache, RepeatsAFailedSearch) {
    executablePath_ = "/Plugins/X/commandtab";
    EXPECT_EQ(search(), std::nullopt);
    EXPECT_EQ(cache_, std::nullopt);

    executablePath_ = std::nullopt;
    EXPECT_EQ(search(), std::nullopt);
    EXPECT_EQ(cache_, std::nullopt);

    executablePath_ = "/Plugins/X.sdPlugin/commandtab";
    EXPECT_EQ(search(), "/Plugins/X.sdPlugin");
    EXPECT_EQ(lookups_, 3);
}

}  // namespace
