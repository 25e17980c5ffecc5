#pragma once
// The first problem the program reported while a benchmark's job ran: a
// message box with a warning or error icon, or a log line at the error level
// (warnings and errors). A job during which one came has failed, whatever
// its step answered.
#include "core/Logger.h"
#include "core/MessageBox.h"

#include <QString>

#include <span>

namespace bench {

struct Problems {
    QString first;
    // While counted, a request that got no answer is counted here rather than
    // taken for a failure: a real transport may lose one, and the connect goes on.
    bool countLost = false;
    int lost = 0;
    void note(const QString& what)
    {
        if (first.isEmpty())
            first = what.trimmed();
    }
};

/// Notes every warning or error box; answers a question Yes when told to
/// (a job that overwrites asks first), and OK otherwise.
class RecordingPresenter : public MessagePresenter {
public:
    explicit RecordingPresenter(Problems& p, bool answerYes = false) : problems_(p), answerYes_(answerYes) {}
    int Present(QObject*, const QString& text, const QString&, unsigned flags) override
    {
        const unsigned icon = flags & msgbox::IconMask;
        if (icon == msgbox::IconWarning || icon == msgbox::IconError)
            problems_.note(QStringLiteral("message: ") + text);
        return answerYes_ && (flags & msgbox::ButtonsMask) == msgbox::YesNo ? msgbox::IdYes : msgbox::IdOk;
    }

private:
    Problems& problems_;
    bool answerYes_;
};

/// Notes every log line at the error level (warnings and errors).
class RecordingLogger : public Logger {
public:
    explicit RecordingLogger(Problems& p) : Logger(QStringLiteral("bench"), 0), problems_(p) {}
    void LogV(int level, const char* sourceFile, int line, QStringView format,
              std::span<const FormatArg> args) override
    {
        const QString text = FormatV(format, args);
        // A lost request is logged twice: the time-out, then what got no answer.
        if (problems_.countLost && text.startsWith(QStringLiteral("No response")))
            ++problems_.lost;
        else if (problems_.countLost && text.startsWith(QStringLiteral("Timeout waiting for response")))
            ;
        else if (level <= kLogError)
            problems_.note(QStringLiteral("log: ") + text);
        (void)sourceFile;
        (void)line;
    }

private:
    Problems& problems_;
};

} // namespace bench
