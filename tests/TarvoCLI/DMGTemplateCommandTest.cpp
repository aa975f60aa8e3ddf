/*
 * Tests the command that writes a PNG template, mostly by driving the command object directly. A
 * helper parses arguments into a fresh command, runs it in the runner's environment and returns
 * status and text, and the tests then check the files left in a temporary folder. The last test
 * goes through the full command line instead, where the name must stay unknown.
 */
#include "CommandRunner.hpp"

#include "TarvoCLI/Commands/DMGTemplateCommand.hpp"
#include "TarvoCLI/Support/GuiSession.hpp"
#include "support/TempDir.hpp"

#include <CLI/CLI.hpp>
#include <QImage>
#include <gmock/gmock.h>

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

/// Runs the command object as the parser would, with `arguments` after its name.
CommandRunner::Result runTemplate(CommandRunner& runner, std::vector<std::string> arguments) {
    CLI::App app(DMGTemplateCommand::abstract, DMGTemplateCommand::name);
    DMGTemplateCommand command;
    command.configure(app);
    // CLI11 takes a vector of arguments from the back, so "--output", path must be passed as path,
    // "--output".
    std::reverse(arguments.begin(), arguments.end());
    app.parse(arguments);
    // A runner may serve several calls in one test; clearing here keeps the exact output
    // comparison free of earlier text.
    runner.output.str({});
    int status = command.run(runner.environment);
    return {status, runner.output.str(), runner.error.str()};
}

QImage readBack(const fs::path& file) {
    GuiSession::ensureStarted({});
    return QImage(QString::fromStdString(file.string()));
}

/// Runs in the folder for the time of the test, so the default relative path lands there.
struct InFolder {
    // Initialised before the constructor body changes folder, so it holds the folder to return to.
    fs::path previous = fs::current_path();
    explicit InFolder(const fs::path& folder) { fs::current_path(folder); }
    ~InFolder() { fs::current_path(previous); }
};

TEST(DMGTemplateCommand, WritesTheBlueprintAtTheDefaultAndAtAGivenPath) {
    TempDir dir;
    CommandRunner runner;
    {
        InFolder here(dir.path());
        auto result = runTemplate(runner, {});
        ASSERT_EQ(result.status, 0) << result.out;
    }
    const QImage byDefault = readBack(dir / "dmg-background-template.png");
    EXPECT_EQ(byDefault.width(), 1200);
    EXPECT_EQ(byDefault.height(), 800);

    // The target already exists and is not an image, so a matching size proves it was replaced.
    dir.write("designs/old.png", "an older template");
    auto given = runTemplate(runner, {"--output", (dir / "designs/old.png").string()});
    ASSERT_EQ(given.status, 0) << given.out;
    EXPECT_EQ(given.out, "Output: " + (dir / "designs/old.png").string() + "\n");
    EXPECT_EQ(readBack(dir / "designs/old.png").size(), byDefault.size());
}

TEST(DMGTemplateCommand, RefusesAFolderAtTheOutputPath) {
    TempDir dir;
    CommandRunner runner;
    // Writing the inner file makes template.png a folder.
    dir.write("template.png/inside.txt", "kept");
    auto result = runTemplate(runner, {"-o", (dir / "template.png").string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.out, HasSubstr("template.png"));
    EXPECT_EQ(readFile(dir / "template.png/inside.txt"), "kept");
}

TEST(DMGTemplateCommand, IsNotPartOfTheCommandTree) {
    CommandRunner runner;
    EXPECT_EQ(runner.run({"dmg-template"}).status, 64);
    EXPECT_THAT(runner.run({}).out, testing::Not(HasSubstr("dmg-template")));
}

} // namespace
} // namespace tarvo::test
