#include "settings/Keychain.h"
#include "common/Uuid.h"

#include <libsecret/secret.h>

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <csignal>

namespace {

// The items as any Secret Service client sees them: attributes service and account.
const SecretSchema* itemSchema()
{
    static const SecretSchema value = {
        "Vessaro.Quillora",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "account", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &value;
}

int itemCount(const QString& account)
{
    const QByteArray accountUtf8 = account.toUtf8();
    GError* error = nullptr;
    GList* items = secret_password_search_sync(itemSchema(), SECRET_SEARCH_ALL, nullptr, &error, "service",
        "Vessaro.Quillora", "account", accountUtf8.constData(), nullptr);
    if (error != nullptr) {
        qWarning("search failed: %s", error->message);
        g_error_free(error);
        return -1;
    }
    const int count = static_cast<int>(g_list_length(items));
    g_list_free_full(items, g_object_unref);
    return count;
}

} // namespace

class KeychainTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void roundTrip_data();
    void roundTrip();
    void saveReplacesAndEmptyDeletes();
    void readableByOtherClients();
    void unansweringServiceLeavesTheMainThreadFree();

private:
    QString account(const QString& base);
    QStringList m_used;
};

void KeychainTest::initTestCase()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QSKIP("no session bus: run under scripts/with-services");
    }
    if (!bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"))) {
        QSKIP("no secret service on the session bus: run under scripts/with-services");
    }
}

QString KeychainTest::account(const QString& base)
{
    // Accounts of this run only, so the real "claude" and "openai" items are never touched.
    const QString name = base + QStringLiteral("-test-") + uuid::toText(uuid::create());
    m_used.append(name);
    return name;
}

void KeychainTest::cleanup()
{
    for (const QString& name : std::as_const(m_used)) {
        keychain::save(QString(), name);
    }
    m_used.clear();
}

void KeychainTest::roundTrip_data()
{
    QTest::addColumn<QString>("accountBase");
    QTest::addColumn<QString>("key");
    QTest::newRow("ascii") << QStringLiteral("claude") << QStringLiteral("sk-ant-api03-abcdefghijklmnop");
    QTest::newRow("blanks kept") << QStringLiteral("openai") << QStringLiteral("  sk-proj-x \t");
    QTest::newRow("non-ascii key") << QStringLiteral("openai") << QStringLiteral("chave-ação-\U0001F511-ключ");
    QTest::newRow("non-ascii account") << QStringLiteral("conta-ção") << QStringLiteral("k");
}

void KeychainTest::roundTrip()
{
    QFETCH(QString, accountBase);
    QFETCH(QString, key);
    const QString name = account(accountBase);
    QCOMPARE(keychain::read(name), std::optional<QString>());
    QVERIFY(keychain::save(key, name));
    QCOMPARE(keychain::read(name), std::optional(key));
    QCOMPARE(itemCount(name), 1);
}

void KeychainTest::saveReplacesAndEmptyDeletes()
{
    const QString claude = account(QStringLiteral("claude"));
    const QString openai = account(QStringLiteral("openai"));
    keychain::save(QStringLiteral("first"), claude);
    keychain::save(QStringLiteral("second"), claude);
    keychain::save(QStringLiteral("o"), openai);
    QCOMPARE(itemCount(claude), 1);
    QCOMPARE(keychain::read(claude), std::optional(QStringLiteral("second")));
    QVERIFY(keychain::save(QString(), claude));
    QCOMPARE(itemCount(claude), 0);
    QVERIFY(keychain::save(QString(), claude)); // nothing to delete: still fine
    QCOMPARE(keychain::read(openai), std::optional(QStringLiteral("o"))); // accounts are separate
}

void KeychainTest::readableByOtherClients()
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("secret-tool"));
    if (tool.isEmpty()) {
        QSKIP("secret-tool is not installed");
    }
    const QString name = account(QStringLiteral("claude"));
    keychain::save(QStringLiteral("shared-key"), name);
    QProcess lookup;
    lookup.start(tool,
        { QStringLiteral("lookup"), QStringLiteral("service"), QStringLiteral("Vessaro.Quillora"),
            QStringLiteral("account"), name });
    QVERIFY(lookup.waitForFinished(10000));
    QCOMPARE(lookup.readAllStandardOutput(), QByteArray("shared-key"));
}

void KeychainTest::unansweringServiceLeavesTheMainThreadFree()
{
    const QString name = account(QStringLiteral("claude"));
    QVERIFY(keychain::save(QStringLiteral("patient-key"), name));
    const auto pid = QDBusConnection::sessionBus().interface()->servicePid(QStringLiteral("org.freedesktop.secrets"));
    QVERIFY(pid.isValid());
    QCOMPARE(::kill(static_cast<pid_t>(pid.value()), SIGSTOP), 0);
    const auto resume = qScopeGuard([&] { ::kill(static_cast<pid_t>(pid.value()), SIGCONT); });

    // While the service is stopped the lookup waits on the worker, and the main thread goes on
    // turning its event loop; once the service answers again the key arrives.
    Keychain keychain;
    std::optional<std::optional<QString>> result;
    auto lookup = [&]() -> QCoro::Task<> { result = co_await keychain.read(name); };
    auto task = lookup();
    int turns = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] {
        if (++turns == 20) {
            ::kill(static_cast<pid_t>(pid.value()), SIGCONT);
        }
    });
    ticker.start(5);
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 60000);
    QVERIFY(turns >= 20);
    QCOMPARE(*result, std::optional(QStringLiteral("patient-key")));
}

QTEST_GUILESS_MAIN(KeychainTest)
#include "KeychainTest.moc"
