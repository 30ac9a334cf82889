#include "logging.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>

QString logFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/log.txt");
}

QString withoutUserInfo(const QString &text)
{
    // "scheme://user:password@host": the credentials of an address never reach the log.
    if (!text.contains(QLatin1Char('@')))
        return text;
    static const QRegularExpression userInfo(QStringLiteral("([A-Za-z][A-Za-z0-9+.-]*://)[^/?#@\\s]+@"));
    QString clean = text;
    clean.replace(userInfo, QStringLiteral("\\1"));
    return clean;
}

void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &rawMessage)
{
    Q_UNUSED(context)
    // Workers and libVLC's threads log too: one line at a time.
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    const QString message = withoutUserInfo(rawMessage);
    const QString timestamp = QDateTime::currentDateTime().toString(QStringLiteral("[ dd.MM.yyyy HH:mm:ss.zzz ]"));
    const QByteArray localMessage = message.toLocal8Bit();

    QFile file(logFilePath());
    QIODevice::OpenMode mode = QIODevice::WriteOnly;
    if (file.exists() && QFileInfo(file).size() > logFileSizeLimit)
        mode |= QIODevice::Truncate;
    else
        mode |= QIODevice::Append;
    if (!file.open(mode))
        return;

    QLatin1String label;
    switch (type) {
    case QtDebugMsg:
        break;
    case QtWarningMsg:
        label = QLatin1String("Warning: ");
        break;
    case QtCriticalMsg:
        label = QLatin1String("Critical: ");
        break;
    case QtFatalMsg:
        label = QLatin1String("Fatal: ");
        break;
    default:
        return;
    }

    // The line is joined rather than built with QString::arg so that markers such as
    // "%1" inside a message are written as they are.
    const QByteArray errLine = timestamp.toLocal8Bit() + ' ' + QByteArray(label.data(), label.size())
                               + localMessage + '\n';
    fwrite(errLine.constData(), 1, size_t(errLine.size()), stderr);
    fflush(stderr);

    QTextStream stream(&file);
    stream << timestamp << ' ' << label << message << '\n';
    stream.flush();
    file.close();

    if (type == QtFatalMsg) {
        lock.unlock();
        abort();
    }
}
