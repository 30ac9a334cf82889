#include "logging.h"
#include "quitonsignal.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTextCodec>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

void log(QtMsgType type, const QString &text)
{
    QMessageLogContext context;
    logMessageHandler(type, context, text);
}

// "[ dd.MM.yyyy HH:mm:ss.zzz ] " followed by the rest, which must match exactly.
void verifyLine(const QByteArray &line, const QByteArray &rest)
{
    static const QRegularExpression stamp(QStringLiteral("^\\[ \\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\] "));
    const QString text = QString::fromUtf8(line);
    const auto match = stamp.match(text);
    QVERIFY2(match.hasMatch(), line.constData());
    const QDateTime when = QDateTime::fromString(match.captured().trimmed(), QStringLiteral("[ dd.MM.yyyy HH:mm:ss.zzz ]"));
    QVERIFY(when.isValid());
    QVERIFY(qAbs(when.msecsTo(QDateTime::currentDateTime())) < 60000);
    QCOMPARE(line.mid(match.capturedLength()), rest);
}

} // namespace

class TestLogging : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Novaline"));
        QCoreApplication::setApplicationName(QStringLiteral("IPTV"));
        QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
        m_cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        QVERIFY(m_cache.startsWith(QString::fromLocal8Bit(qgetenv("XDG_CACHE_HOME"))));
        QCOMPARE(logFilePath(), m_cache + QStringLiteral("/log.txt"));
    }
    void init()
    {
        QVERIFY(QDir().mkpath(m_cache));
        QFile::remove(logFilePath());
    }

    void lineFormats_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("label");
        QTest::newRow("debug") << int(QtDebugMsg) << QByteArray();
        QTest::newRow("warning") << int(QtWarningMsg) << QByteArray("Warning: ");
        QTest::newRow("critical") << int(QtCriticalMsg) << QByteArray("Critical: ");
    }
    void lineFormats()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, label);
        log(QtMsgType(type), QStringLiteral("Another copy launched. Exiting..."));
        log(QtMsgType(type), QStringLiteral("second"));
        const QList<QByteArray> lines = readAll(logFilePath()).split('\n');
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines.at(2).isEmpty()); // single line feed after each line, no carriage return
        verifyLine(lines.at(0), label + "Another copy launched. Exiting...");
        verifyLine(lines.at(1), label + "second");
    }

    void textIsWrittenAsItIs()
    {
        const QString russian = QStringLiteral("Novaline IPTV проигрыватель");
        log(QtDebugMsg, russian);
        log(QtWarningMsg, QStringLiteral("50%1 of %2 done"));
        const QByteArray bytes = readAll(logFilePath());
        QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
        const QList<QByteArray> lines = bytes.split('\n');
        verifyLine(lines.at(0), russian.toUtf8());
        verifyLine(lines.at(1), "Warning: 50%1 of %2 done");
    }

    void addressesLoseTheirUserInfo_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("logged");
        QTest::newRow("user and password") << "Open urls: http://ann:s3cret@tv.example/live.m3u8"
                                           << "Open urls: http://tv.example/live.m3u8";
        QTest::newRow("user only, two addresses") << "rtsp://cam@10.0.0.5/a and https://u:p@h:8443/x?y=1"
                                                  << "rtsp://10.0.0.5/a and https://h:8443/x?y=1";
        QTest::newRow("@ in the query stays") << "http://h/p?mail=a@b.c" << "http://h/p?mail=a@b.c";
        QTest::newRow("no address") << "write to a@b.c" << "write to a@b.c";
    }
    void addressesLoseTheirUserInfo()
    {
        QFETCH(QString, message);
        QFETCH(QString, logged);
        log(QtWarningMsg, message);
        verifyLine(readAll(logFilePath()).split('\n').at(0), "Warning: " + logged.toUtf8());
    }

    void sizeLimit()
    {
        // Exactly at the limit: appended.
        {
            QFile file(logFilePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(logFileSizeLimit));
        }
        log(QtDebugMsg, QStringLiteral("kept"));
        QFile file(logFilePath());
        const qint64 size = file.size();
        QVERIFY(size > logFileSizeLimit);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.seek(logFileSizeLimit));
        verifyLine(file.readAll(), "kept\n");
        file.close();

        // One byte above: the log starts over with the new line.
        QVERIFY(file.resize(logFileSizeLimit + 1));
        log(QtWarningMsg, QStringLiteral("fresh"));
        verifyLine(readAll(logFilePath()), "Warning: fresh\n");
    }

    void infoWritesNothing()
    {
        writeFile(logFilePath(), "before\n");
        log(QtInfoMsg, QStringLiteral("not written"));
        QCOMPARE(readAll(logFilePath()), QByteArray("before\n"));

        // Past the limit the file is still emptied, as for every message.
        QFile file(logFilePath());
        QVERIFY(file.resize(logFileSizeLimit + 1));
        log(QtInfoMsg, QStringLiteral("not written"));
        QCOMPARE(QFileInfo(logFilePath()).size(), 0);
    }

    void missingFolderDropsMessages()
    {
        QVERIFY(QDir(m_cache).removeRecursively());
        log(QtWarningMsg, QStringLiteral("nowhere"));
        QVERIFY(!QFile::exists(logFilePath()));
    }

    void terminationEndsABusyProgram()
    {
        QProcess probe;
        probe.start(QString::fromLocal8Bit(qgetenv("NOVALINE_LOGPROBE")), {QStringLiteral("busy")});
        QVERIFY(probe.waitForReadyRead(20000));
        QElapsedTimer clock;
        clock.start();
        probe.terminate();
        QVERIFY2(probe.waitForFinished(terminationGraceMs + 10000), "a busy program outlived SIGTERM");
        QVERIFY(clock.elapsed() >= terminationGraceMs - 500);
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QVERIFY(readAll(logFilePath()).contains("did not end within 5 s of a termination signal"));
    }

    void standardErrorAndFatal_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("label");
        QTest::newRow("debug") << QStringLiteral("debug") << QByteArray();
        QTest::newRow("warning") << QStringLiteral("warning") << QByteArray("Warning: ");
        QTest::newRow("critical") << QStringLiteral("critical") << QByteArray("Critical: ");
        QTest::newRow("fatal") << QStringLiteral("fatal") << QByteArray("Fatal: ");
        QTest::newRow("info") << QStringLiteral("info") << QByteArray();
    }
    void standardErrorAndFatal()
    {
        QFETCH(QString, type);
        QFETCH(QByteArray, label);
        const QString text = QStringLiteral("Ошибка %1 ") + type;
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=true"));
        probe.setProcessEnvironment(env);
        probe.start(QString::fromLocal8Bit(qgetenv("NOVALINE_LOGPROBE")), {type, text});
        QVERIFY(probe.waitForFinished(20000));
        const QByteArray err = probe.readAllStandardError();
        const QByteArray file = readAll(logFilePath());
        if (type == QLatin1String("info")) {
            QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
            QVERIFY(err.isEmpty());
            QVERIFY(file.isEmpty());
            return;
        }
        const QByteArray expected = label + text.toUtf8() + '\n';
        verifyLine(err, expected);
        verifyLine(file, expected);
        if (type == QLatin1String("fatal"))
            QCOMPARE(probe.exitStatus(), QProcess::CrashExit);
        else
            QCOMPARE(probe.exitCode(), 0);
    }

private:
    QString m_cache;
};

QTEST_GUILESS_MAIN(TestLogging)
#include "tst_logging.moc"
