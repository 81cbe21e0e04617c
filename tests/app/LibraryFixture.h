/*
 * Gives tests the library as a host meets it. LibraryTest points XDG_CONFIG_HOME, XDG_STATE_HOME
 * and HOME at folders inside one temporary folder and writes a generated login skin into its
 * resources folder. Message boxes are recorded in boxes_, and each one is answered IDOK.
 * OpenWindow starts the library if needed and opens a login window through a new controller.
 * TearDown releases every controller made through NewController before it stops the library and
 * clears the box handler and the base directory.
 */
#pragma once
// The library as a host meets it, in this process: its entry points, a resource folder with a
// generated skin, private user folders, and message boxes recorded instead of shown.
#include "app/AppWindowManager.h"
#include "app/LibraryState.h"
#include "app/LoginSkinFixture.h"
#include "common/TempDir.h"
#include "platform/window/Input.h"
#include "platform/window/MessageBox.h"
#include "res/Paths.h"

#include <postern/Postern.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace postern::testing {

// Sets an environment variable for the life of the object.
class ScopedVariable {
public:
    // The old value is saved only if the variable was set, so the destructor can tell an unset
    // variable from an empty one.
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name))
            saved_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (saved_)
            setenv(name_, saved_->c_str(), 1);
        else
            unsetenv(name_);
    }
    // Copies are deleted so that only one object ever restores the variable.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // The pointer is kept, not the text, so the name must outlive the object; the fixture passes
    // string literals.
    const char* name_;
    std::optional<std::string> saved_;
};

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ResetInputState();
        // The skin folder is created before WriteLoginSkin writes into it. leaveOut_ is read here,
        // so a derived fixture must fill it before SetUp runs.
        std::filesystem::create_directories(resources() + "/skin");
        WriteLoginSkin(resources(), work_.Path(), leaveOut_);
        platform::SetMessageBoxHandler([this](const platform::MessageBoxRequest& request) {
            boxes_.push_back(request.text);
            return platform::IDOK;
        });
        // These library fields are reset so that a value from an earlier test does not carry over.
        Library().companionFolder.clear();
        Library().oneTimeInitRuns = 0;
    }
    void TearDown() override {
        // Controllers are released before StopLibrary runs.
        for (LoginController* controller : controllers_)
            controller->Release();
        StopLibrary();
        Library().companionFolder.clear();
        platform::SetMessageBoxHandler({});
        SetBaseDirectory(nullptr);
    }

    std::string resources() const { return folders_.Path() + "/resources"; }

    LoginController* NewController() {
        LoginController* controller = CreateLoginController();
        controllers_.push_back(controller);
        return controller;
    }
    // Starts the library and opens a login window over the generated resources.
    LoginController* OpenWindow(WindowHandle parent = WindowHandle::None) {
        // The library is started only once per test. If StartLibrary does not return 1, no
        // controller is made.
        if (!Library().libraryStarted && StartLibrary() != 1)
            return nullptr;
        LoginController* controller = NewController();
        // When Open fails, the controller stays in controllers_ and is still released in TearDown.
        if (controller->Open("Log in", parent, 0, resources().c_str()) == WindowHandle::None)
            return nullptr;
        return controller;
    }

    // folders_ is declared before the ScopedVariable members because their initialisers read
    // folders_.Path(), and members are built in declaration order. They are destroyed in reverse
    // order, so the variables are restored before the folder is removed.
    testing_support::TempDir folders_;
    testing_support::TempDir work_;
    ScopedVariable config_{"XDG_CONFIG_HOME", folders_.Path() + "/config"};
    ScopedVariable state_{"XDG_STATE_HOME", folders_.Path() + "/state"};
    ScopedVariable home_{"HOME", folders_.Path() + "/home"};
    std::vector<std::string> leaveOut_;
    std::vector<std::string> boxes_;
    std::vector<LoginController*> controllers_;
};

} // namespace postern::testing
