#pragma once

#include "cli/CommandLine.h"
#include "cli/IntentTransport.h"

#include <QString>
#include <functional>
#include <optional>

namespace zembra {

// The command's two ends: standard output for answers, standard error for questions, offers and errors, and
// standard input for the answers a terminal gives.
class CliTerminal {
public:
    virtual ~CliTerminal() = default;
    // Whether a person can answer on standard input.
    virtual bool canAsk() const = 0;
    // Whether standard output is a terminal (control characters in note text are then printed escaped).
    virtual bool outputIsTerminal() const = 0;
    virtual void out(const QString& text) = 0;
    virtual void err(const QString& text) = 0;
    // Shows `question` on standard error and reads one line; none at the end of input.
    virtual std::optional<QString> ask(const QString& question) = 0;
};

// The terminal of this process.
class ProcessTerminal final : public CliTerminal {
public:
    bool canAsk() const override;
    bool outputIsTerminal() const override;
    void out(const QString& text) override;
    void err(const QString& text) override;
    std::optional<QString> ask(const QString& question) override;
};

// C0 control characters except tab and line feed, and C1 control characters, written as \xHH or \u00HH.
QString escapeControlCharacters(const QString& text);

// Runs one command through a transport: asks for a missing value and for confirmations where a terminal can
// answer (a confirmation without one needs --yes), offers to open the app when the vault is missing, prints the
// answer, and gives the exit code. Blocks; never on the main thread.
class CliRunner {
public:
    struct Hooks {
        // Opens the window app (the offer to continue there).
        std::function<void()> openApp;
    };
    CliRunner(CliTerminal& terminal, Hooks hooks)
        : m_terminal(terminal)
        , m_hooks(std::move(hooks))
    {
    }

    ExitCode run(CliCommand command, IntentTransport& transport);

    // The answer as printed: JSON, or the dialog and the card's rows.
    static QString answerText(const CliCommand& command, const IntentOutcome& outcome);
    // The command's shortcuts listing (needs no vault).
    static QString shortcutsText(bool json);
    // The exit code of a failure.
    static ExitCode exitCodeOf(const IntentFailure& failure);

private:
    ExitCode fail(const QString& sentence, ExitCode code);
    bool confirm(const QString& prompt);

    CliTerminal& m_terminal;
    Hooks m_hooks;
};

} // namespace zembra
