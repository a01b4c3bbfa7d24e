// The start-up dialogs that the publication driver may show before
// anything is extracted, and the window kept while a handed-off browser
// shows the publication. Each is handed everything it shows (texts with
// their line breaks in place, the icon, a store entry's bytes), runs
// modally with its own application object (the run's taskbar button while
// it is up) and reports what the reader did; judging the answer is the
// caller's. Win32 only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zr {

// The rich-text document with an accept and a decline button.
struct InformationWindowContent {
    std::string caption;
    HICON icon = nullptr;               // the windows show their own copies
    HICON largeIcon = nullptr;          // Alt+Tab's; null: icon
    std::string accept;
    std::string decline;
    std::vector<std::uint8_t> document;  // RTF; empty leaves the document empty
};

// True when the accept button was pressed: the decline button, Esc, the
// close box and Alt+F4 all decline, since closing a document that asks to
// be accepted does not accept it.
bool ShowInformationWindow(const InformationWindowContent& content);

// A picture and a text with three buttons.
struct PictureWindowContent {
    std::string caption;
    HICON icon = nullptr;               // the windows show their own copies
    HICON largeIcon = nullptr;          // Alt+Tab's; null: icon
    std::string text;
    std::string goOn;                   // the default button
    std::string cancel;
    std::string info;                   // shows infoText in a box
    std::string infoText;
    std::vector<std::uint8_t> picture;  // a bitmap file; one the windows cannot show draws nothing
};

// True unless the cancel button (or Esc) was pressed; the close box goes on.
bool ShowPictureWindow(const PictureWindowContent& content);

struct PasswordDialogContent {
    std::string caption;
    HICON icon = nullptr;  // the windows show their own copies
    HICON largeIcon = nullptr;  // Alt+Tab's; null: icon
    std::string prompt;
    std::string accept;    // the default button
    std::string cancel;
};

// The password dialog and its application object, kept for all of the
// reader's tries, so that the dialog's window can own a message about the
// answer in between.
class PasswordDialog {
public:
    // Builds both windows; the application object is shown, the dialog not yet.
    explicit PasswordDialog(const PasswordDialogContent& content);
    ~PasswordDialog();
    PasswordDialog(const PasswordDialog&) = delete;
    PasswordDialog& operator=(const PasswordDialog&) = delete;

    // Shows the dialog modally, the field empty and focused, until the
    // reader confirms (the accept button, Enter or the close box) or cancels
    // (the cancel button or Esc). The typed text, or nothing when the reader
    // cancelled.
    std::optional<std::string> Ask();

    // The dialog's window (hidden between two questions).
    HWND Window() const noexcept;

private:
    struct Windows;
    std::unique_ptr<Windows> windows_;
};

struct HandOffWindowContent {
    std::string caption;
    HICON icon = nullptr;  // the windows show their own copies
    HICON largeIcon = nullptr;  // Alt+Tab's; null: icon
    std::string text;
    std::string button;
};

// Returns when the reader presses the button or closes the window (Esc does
// nothing: the window has no cancel button, and closing it removes the
// files the browser shows).
void ShowHandOffWindow(const HandOffWindowContent& content);

} // namespace zr
