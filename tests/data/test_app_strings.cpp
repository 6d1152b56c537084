// The string table: both languages complete and alike, the lookup's fall-back to the key, the
// texts other parts of the app depend on byte for byte, and every fixed key the sources look
// up actually present.

#include "app/data/localization/app_strings.h"
#include "platform/kit/build_config.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

using vorlo::AppStrings;
using vorlo::AppText;

namespace {

// One lookup found by keyUses. The place is kept beside the key so that a failing scan can name
// the spot to mend.
struct KeyUse {
    QString key;
    QString where; // file:line
};

// Fixed keys looked up in one source text: AppStrings::get("key", ...), AppText's
// text.tr("key") / text->tr("key") and a screen's own member t("key"), with the key as a plain,
// u"" or QStringLiteral literal.
QList<KeyUse> keyUses(const QString &source, const QString &fileName)
{
    // Compiled once and shared by later calls. The first group picks the call: "tr" needs a "." or
    // "->" before it, so a bare tr() or QObject::tr() is passed over, and the look-behind keeps a
    // lone "t" from matching inside at(, x.t( or Qt::t(. The wrapper is optional. Group 1 takes
    // the characters between the quotes as written in the source, with escapes left undecoded and
    // an escaped quote not ending the key.
    static const QRegularExpression pattern(
        QStringLiteral("(?:AppStrings::get|(?:\\.|->)tr|(?<![\\w.>:])t)\\(\\s*")
        + QStringLiteral("(?:QStringLiteral\\(|QLatin1String\\(|QLatin1StringView\\(|QString\\(|QString::fromUtf8\\()?")
        + QStringLiteral("\\s*u?\"((?:[^\"\\\\]|\\\\.)*)\""));
    QList<KeyUse> uses;
    auto it = pattern.globalMatch(source);
    while (it.hasNext()) {
        const auto m = it.next();
        const int line = int(source.left(m.capturedStart()).count(QLatin1Char('\n'))) + 1;
        uses.append({m.captured(1), fileName + QLatin1Char(':') + QString::number(line)});
    }
    return uses;
}

// Ids that composedKeysExist turns into keys: "first_step" gives "ach_first_step_title" and
// "ach_first_step_desc". The list is kept by hand, so a new achievement has its texts checked
// there only once its id is added here.
const QStringList kAchievementIds = {
    QStringLiteral("first_step"),   QStringLiteral("task_doer_1"),       QStringLiteral("task_doer_2"),
    QStringLiteral("task_doer_3"),  QStringLiteral("task_century"),      QStringLiteral("task_machine"),
    QStringLiteral("task_legend"),  QStringLiteral("focus_spark"),       QStringLiteral("focus_flow_1"),
    QStringLiteral("focus_deep"),   QStringLiteral("focus_day"),         QStringLiteral("focus_dedicated"),
    QStringLiteral("focus_master"), QStringLiteral("focus_grandmaster"), QStringLiteral("early_bird"),
    QStringLiteral("lunch_break"),  QStringLiteral("night_owl"),         QStringLiteral("weekend_warrior"),
};

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills the table for
// the slot of the same name, which then runs once per row.
class TestAppStrings : public QObject {
    Q_OBJECT

private slots:
    void bothLanguagesHoldTheSameKeys()
    {
        const QStringList en = AppStrings::keys(QStringLiteral("en"));
        const QStringList zh = AppStrings::keys(QStringLiteral("zh"));
        // The count is pinned, so adding or removing a key means changing this number too. A key
        // dropped from both languages at once would still pass the comparison of the two lists
        // below.
        QCOMPARE(en.size(), 422);
        QCOMPARE(zh, en); // same keys, same order
        // A set drops duplicates, so equal sizes prove that no key is listed twice. Checking
        // English is enough, since the Chinese list has just been found equal to it.
        QCOMPARE(QSet<QString>(en.cbegin(), en.cend()).size(), en.size());
        // Lower-case letters and digits in groups joined by single underscores: "step_1" passes,
        // while "Step_1", "step__1" and "step_" fail. Since no key can end in an underscore,
        // everyLookedUpKeyExists may take a literal that does as the start of a composed key.
        static const QRegularExpression keyShape(QStringLiteral("^[a-z0-9]+(_[a-z0-9]+)*$"));
        for (const QString &key : en)
            QVERIFY2(keyShape.match(key).hasMatch(), qPrintable(key));
        // An unknown or empty language has no keys at all; it does not borrow the English list.
        QVERIFY(AppStrings::keys(QStringLiteral("fr")).isEmpty());
        QVERIFY(AppStrings::keys(QString()).isEmpty());
    }

    void everyTextIsPresent()
    {
        for (const QString &lang : {QStringLiteral("en"), QStringLiteral("zh")}) {
            for (const QString &key : AppStrings::keys(lang)) {
                const QString text = AppStrings::get(key, lang);
                // Trimmed first, so a text made only of spaces or line breaks counts as absent
                // too. The message names language and key, for example "zh/home".
                QVERIFY2(!text.trimmed().isEmpty(), qPrintable(lang + QLatin1Char('/') + key));
                // Decoding bytes that are not valid UTF-8 puts U+FFFD in their place, so finding
                // it here points to a text damaged by a wrong encoding.
                QVERIFY2(!text.contains(QChar::ReplacementCharacter), qPrintable(lang + QLatin1Char('/') + key));
            }
        }
    }

    void composedKeysExist()
    {
        // Keys put together at run time cannot be read whole from the sources, so they are rebuilt
        // here: 7 days, 3 quotes, 5 sections with 2 texts each and 18 achievements with 2 texts
        // each, 56 keys in all.
        QStringList composed;
        for (int day = 1; day <= 7; ++day)
            composed << QStringLiteral("day_%1").arg(day);
        for (int quote = 1; quote <= 3; ++quote)
            composed << QStringLiteral("quote_%1").arg(quote);
        for (int section = 1; section <= 5; ++section)
            composed << QStringLiteral("terms_%1_heading").arg(section) << QStringLiteral("terms_%1_body").arg(section);
        for (const QString &id : kAchievementIds)
            composed << QStringLiteral("ach_") + id + QStringLiteral("_title")
                     << QStringLiteral("ach_") + id + QStringLiteral("_desc");
        // A miss returns the key itself, so "not equal to the key" is the test for presence. It
        // also means that a text spelled exactly like its key would be reported as absent.
        for (const QString &lang : {QStringLiteral("en"), QStringLiteral("zh")})
            for (const QString &key : composed)
                QVERIFY2(AppStrings::get(key, lang) != key, qPrintable(lang + QLatin1Char('/') + key));
        // Just past the ends: callers compare with the key to see the miss.
        QCOMPARE(AppStrings::get(QStringLiteral("day_0"), QStringLiteral("en")), QStringLiteral("day_0"));
        QCOMPARE(AppStrings::get(QStringLiteral("day_8"), QStringLiteral("zh")), QStringLiteral("day_8"));
        QCOMPARE(AppStrings::get(QStringLiteral("quote_4"), QStringLiteral("en")), QStringLiteral("quote_4"));
        QCOMPARE(AppStrings::get(QStringLiteral("ach_unknown_title"), QStringLiteral("zh")),
                 QStringLiteral("ach_unknown_title"));
    }

    void lookupFallsBackToTheKey_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("expected");
        QTest::newRow("home en") << "home"
                                 << "en"
                                 << "Home";
        QTest::newRow("home zh") << "home"
                                 << "zh" << QString::fromUtf8("首页");
        // An unknown language gives back the key "home", not the English text "Home".
        QTest::newRow("other language") << "home"
                                        << "fr"
                                        << "home";
        QTest::newRow("empty language") << "home"
                                        << ""
                                        << "home";
        QTest::newRow("language code is exact") << "home"
                                                << "EN"
                                                << "home";
        QTest::newRow("no region variants") << "home"
                                            << "zh_CN"
                                            << "home";
        QTest::newRow("missing key en") << "no_such_key"
                                        << "en"
                                        << "no_such_key";
        QTest::newRow("missing key zh (no English fall-back)") << "no_such_key"
                                                               << "zh"
                                                               << "no_such_key";
        QTest::newRow("missing key, other language") << "no_such_key"
                                                     << "de"
                                                     << "no_such_key";
        QTest::newRow("empty key") << ""
                                   << "en"
                                   << "";
        QTest::newRow("key is exact") << "Home"
                                      << "en"
                                      << "Home";
        // "Later" is stored under "laters", as quotedTexts shows, so looking up "later" is a miss
        // and comes back unchanged.
        QTest::newRow("later is laters") << "later"
                                         << "en"
                                         << "later";
    }
    void lookupFallsBackToTheKey()
    {
        QFETCH(QString, key);
        QFETCH(QString, lang);
        QFETCH(QString, expected);
        // The same lookup is made by three routes: the static function, the callable handed out by
        // translator() and an AppText bound to one language. Each row must give the same answer on
        // all of them, misses included.
        QCOMPARE(AppStrings::get(key, lang), expected);
        QCOMPARE(AppStrings::translator()(key, lang), expected);
        QCOMPARE(AppText(lang).tr(key), expected);
    }

    void quotedTexts_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("en");
        QTest::addColumn<QString>("zh");
        // The literals hold UTF-8 bytes and are decoded explicitly. The key doubles as the row
        // name, so a failure shows at once which text changed.
        auto row = [](const char *key, const char *en, const char *zh) {
            QTest::newRow(key) << QString::fromUtf8(key) << QString::fromUtf8(en) << QString::fromUtf8(zh);
        };
        row("vorlo", "VORLO", "沃络");
        row("laters", "Later", "稍后");
        row("now", "Now", "现在开始");
        row("step_1", "STEP 1/2", "第 1 步 / 共 2 步");
        row("task_input_hint", "... (Hold mic to speak)", "... (长按右侧麦克风录入)");
        row("what_to_do", "What to do?", "你要做什么？");
        row("day_1", "Mon", "一");
        row("day_7", "Sun", "日");
        // The comparison is exact, down to the blank before the line breaks in the English text,
        // which the Chinese one does not have.
        row("about_content",
            "Vorlo is a minimalist task manager designed to help you overcome procrastination. \n\nWe believe that "
            "action beats anxiety. By breaking down tasks into atomic steps with AI, we make starting easier.",
            "Vorlo 是一款极简主义任务管理应用，旨在帮助您克服拖延症。\n\n我们相信行动战胜焦虑。通过 AI "
            "将复杂的任务拆解为原子步骤，让开始变得更加简单。");
        // The line break inside the English title is part of the text; the Chinese title stays on
        // one line.
        row("mission_accomplished", "MISSION\nACCOMPLISHED", "任务达成");
        row("listening", "Listening...", "正在聆听...");
        // Same English text as "listening" but a different Chinese one, so the two keys cannot be
        // merged.
        row("identifying", "Listening...", "正在识别...");
        row("break_interval", "Break After (min)", "专注时长（分）");
        // Both texts end in a blank, which would be lost if the table were trimmed.
        row("sound_missing_desc", "To use this feature, please add: ", "如需使用此背景音，请添加文件: ");
        row("daily_summary_notification_title", "📊 Yesterday's Summary Ready", "📊 昨日总结已就绪");
        row("camera_hint", "Tap to capture • Hold to record", "点按拍照 • 长按录像");
        row("task_starting", "Task is starting now!", "任务即将开始！");
        row("upcoming_task_desc", "starts in 3 minutes", "将在3分钟后开始");
        row("security_error", "Sorry, your content contains sensitive keywords, please edit and try again.",
            "抱歉，您所输入的内容含有违规信息，请重新编辑后再发送");
        row("error_network", "Connection failed. Please check your network.", "网络连接失败，请检查您的网络");
        row("error_invalid_email_password", "Invalid email or password.", "邮箱或密码错误");
        row("today", "Today", "执行");
        row("minutes", "min", "分钟");
        row("coin_heads", "Heads (Flower)", "花面");
        row("accept_fate", "Accept Fate & Record", "接受天意，记录结果");
        row("from_ai", "From Pipo", "来自 皮波");
        row("ach_lunch_break_desc", "Complete a task 11:00 AM - 2:00 PM.", "午休时间完成任务 (11:00-14:00)");
        row("ach_task_doer_3_title", "Doer III", "行动派 III");
        row("achievement_unlocked", "Achievement Unlocked!", "解锁新成就！");
    }
    void quotedTexts()
    {
        QFETCH(QString, key);
        QFETCH(QString, en);
        QFETCH(QString, zh);
        QCOMPARE(AppStrings::get(key, QStringLiteral("en")), en);
        QCOMPARE(AppStrings::get(key, QStringLiteral("zh")), zh);
    }

    void feedbackAddressIsTheBuildSetting()
    {
        // The address comes from the build setting, so the test compares with the macro instead of
        // repeating a literal. It must be the same in both languages.
        const QString address = VORLO_SETTING(FEEDBACK_ADDRESS);
        QVERIFY(!address.isEmpty());
        QCOMPARE(AppStrings::get(QStringLiteral("feedback_email"), QStringLiteral("en")), address);
        QCOMPARE(AppStrings::get(QStringLiteral("feedback_email"), QStringLiteral("zh")), address);

        // qgetenv returns an empty array both for an unset variable and for an empty one, so a
        // separate flag is needed to restore the right state afterwards.
        const QByteArray previous = qgetenv("VORLO_FEEDBACK_ADDRESS");
        const bool had = qEnvironmentVariableIsSet("VORLO_FEEDBACK_ADDRESS");
        qputenv("VORLO_FEEDBACK_ADDRESS", "help@example.test");
        // The result is kept and compared only after the environment has been restored: a failing
        // QCOMPARE returns from the function at once and would leave the override in place for the
        // tests that follow. The same key was looked up a few lines above, so a text cached at
        // first use would show here.
        const QString overridden = AppStrings::get(QStringLiteral("feedback_email"), QStringLiteral("zh"));
        if (had)
            qputenv("VORLO_FEEDBACK_ADDRESS", previous);
        else
            qunsetenv("VORLO_FEEDBACK_ADDRESS");
        QCOMPARE(overridden, QStringLiteral("help@example.test"));
    }

    void scannerFindsEveryLookupForm()
    {
        // One line per form that keyUses must find, mixed with calls it must pass over:
        // QObject::tr, a bare tr, at(), x.t() and Qt::t(). The last line composes a key, of which
        // only the literal "day_" can be seen.
        const QString sample = QStringLiteral(
            "label->setText(AppStrings::get(\"home\", lang));\n"
            "auto a = AppStrings::get(QStringLiteral(\"save\"), lang);\n"
            "auto b = AppStrings::get( u\"cancel\" , lang);\n"
            "const AppText text(lang); text.tr(\"next\");\n"
            "texts->tr(QStringLiteral(\"back\"));\n"
            "QObject::tr(\"Not a key\"); tr(\"Nor this\");\n"
            "title->setText(t(QStringLiteral(\"what_to_do\"))); at(\"no\"); x.t(\"no\"); Qt::t(\"no\");\n"
            "AppStrings::get(QStringLiteral(\"day_\") + QString::number(d), lang);\n");
        QStringList found;
        for (const KeyUse &use : keyUses(sample, QStringLiteral("sample.cpp")))
            found << use.key;
        // The whole list is compared, so a wrongly matched call fails as surely as an overlooked
        // one. The keys come in source order.
        QCOMPARE(found,
                 (QStringList{QStringLiteral("home"), QStringLiteral("save"), QStringLiteral("cancel"),
                              QStringLiteral("next"), QStringLiteral("back"), QStringLiteral("what_to_do"),
                              QStringLiteral("day_")}));
    }

    void everyLookedUpKeyExists()
    {
        // The sources are found through the environment, so a run started by hand without the
        // variable skips this test instead of failing.
        const QString root = qEnvironmentVariable("VORLO_SOURCE_DIR");
        if (root.isEmpty())
            QSKIP("VORLO_SOURCE_DIR is not set (ctest sets it to the repository root)");
        const QDir appDir(root + QStringLiteral("/app"));
        QVERIFY2(appDir.exists(), qPrintable(appDir.path()));

        // English alone is enough here, because bothLanguagesHoldTheSameKeys demands the same list
        // for Chinese.
        const QStringList known = AppStrings::keys(QStringLiteral("en"));
        const QSet<QString> keys(known.cbegin(), known.cend());
        QStringList missing;
        int files = 0;
        QDirIterator it(appDir.path(), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            // A file that cannot be opened fails the test; passing over it would hide its keys.
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
            ++files;
            const QString source = QString::fromUtf8(file.readAll());
            for (const KeyUse &use : keyUses(source, appDir.relativeFilePath(path))) {
                // A literal that only starts a composed key ("day_" + n) is checked elsewhere.
                if (use.key.endsWith(QLatin1Char('_')))
                    continue;
                // Misses are gathered over the whole tree and reported together, each with file
                // and line, so one run shows them all.
                if (!keys.contains(use.key))
                    missing << use.where + QStringLiteral(": ") + use.key;
            }
        }
        // Without this, a directory holding no source files would pass, as nothing could be found
        // wanting.
        QVERIFY(files > 0);
        QVERIFY2(missing.isEmpty(),
                 qPrintable(QStringLiteral("keys not in the table:\n") + missing.join(QLatin1Char('\n'))));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The .moc file is included
// after it because the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestAppStrings)
#include "test_app_strings.moc"
