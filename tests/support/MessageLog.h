#pragma once
// Collects the debug lines (qDebug) written while it lives; other messages
// pass by (the platform may warn about other things meanwhile).

#include <QtGlobal>

#include <string>
#include <vector>

class MessageLog {
public:
    MessageLog() {
        Current() = this;
        previous_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtDebugMsg) Current()->lines.push_back(text.toStdString());
        });
    }
    ~MessageLog() {
        qInstallMessageHandler(previous_);
        Current() = nullptr;
    }
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;

    std::vector<std::string> lines;

private:
    static MessageLog*& Current() {
        static MessageLog* current = nullptr;
        return current;
    }
    QtMessageHandler previous_;
};
