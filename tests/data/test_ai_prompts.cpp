// The planning prompts: the persona's numbers as the estimate prompts carry them, the values
// inserted into the texts, and the exact bytes of every system prompt (the model is told the
// output format and the injection marker there, so one changed character changes behaviour).

#include "app/data/services/ai_prompts.h"

#include <QCryptographicHash>
#include <QtTest>

using namespace vorlo;

// Works on strings alone, with no server or service. The rounding rule is tested by itself and
// then through the minute ranges printed in the estimate prompts; further tests look for the
// budget and style text and compare whole user messages. The hashes at the end catch any other
// change in the prompts they cover, but say only that something differs, while the narrower tests
// show which number or phrase is wrong. The declaration here lets a persona be stored in a test
// data column.
Q_DECLARE_METATYPE(vorlo::AIPersona)

class TestAiPrompts : public QObject {
    Q_OBJECT

private slots:
    // Halves move away from zero on both sides: adding 0.5 and rounding down would turn -10.5 into
    // -10, not -11.
    void rounding_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("10.5 up") << 10.5 << 11;
        QTest::newRow("19.5 up") << 19.5 << 20;
        QTest::newRow("-10.5 away from zero") << -10.5 << -11;
        // Guards against rounding in two stages, where 2.4999 would first become 2.5 and then 3.
        QTest::newRow("just under a half") << 2.4999 << 2;
        // As doubles the product falls just below 126, so cutting off the fraction would give 125.
        QTest::newRow("180 x 0.7 in floating point") << 180 * 0.7 << 126;
        // 0.7 is stored slightly too low, yet this product comes out as exactly 10.5 and so goes
        // up to 11.
        QTest::newRow("15 x 0.7 in floating point") << 15 * 0.7 << 11;
    }
    void rounding()
    {
        QFETCH(double, value);
        QFETCH(int, expected);
        QCOMPARE(roundHalfAwayFromZero(value), expected);
    }

    // Each pace and language: the numbers and the exact phrase the prompt carries them in.
    void personaNumbers_data()
    {
        QTest::addColumn<AIPersona>("persona");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("range");
        QTest::addColumn<QString>("steps");
        // The balanced limits of 15 and 180 minutes times 0.7 give 10.5 and 126, printed as 11 and
        // 126. The closing bracket in the phrase ties the match to the end of the range.
        QTest::newRow("rushed en (10.5 rounds up)") << AIPersona::Rushed << "en"
                                                    << "Min 11m, Max 126m)"
                                                    << "Decompose into 2-7 steps.";
        QTest::newRow("balanced en") << AIPersona::Balanced << "en"
                                     << "Min 15m, Max 180m)"
                                     << "Decompose into 2-8 steps.";
        // The balanced limits times 1.3 give 19.5 and 234, printed as 20 and 234.
        QTest::newRow("relaxed en (19.5 rounds up)") << AIPersona::Relaxed << "en"
                                                     << "Min 20m, Max 234m)"
                                                     << "Decompose into 3-10 steps.";
        // The Chinese rows look for the upper limit and the step count; the lower limit is not
        // part of their phrase.
        QTest::newRow("rushed zh") << AIPersona::Rushed << "zh"
                                   << "最大 126 分钟）"
                                   << "拆解为 2-7 个步骤";
        QTest::newRow("balanced zh") << AIPersona::Balanced << "zh"
                                     << "最大 180 分钟）"
                                     << "拆解为 2-8 个步骤";
        QTest::newRow("relaxed zh") << AIPersona::Relaxed << "zh"
                                    << "最大 234 分钟）"
                                    << "拆解为 3-10 个步骤";
    }
    void personaNumbers()
    {
        QFETCH(AIPersona, persona);
        QFETCH(QString, language);
        QFETCH(QString, range);
        QFETCH(QString, steps);
        // Only "en" selects the English builder; any other value gets the Chinese one.
        const QString prompt = language == QLatin1String("en") ? AIPrompts::estimateSystemPromptEn(persona)
                                                               : AIPrompts::estimateSystemPrompt(persona);
        QVERIFY2(prompt.contains(range), qPrintable(range));
        QVERIFY2(prompt.contains(steps), qPrintable(steps));
    }

    void chineseDecompositionCarriesBudgetAndPersona()
    {
        const QString prompt = AIPrompts::decomposeSystemPrompt(45, AIPersona::Balanced);
        // Counting, rather than just searching, shows that the budget reached all three of its
        // places: one left unfilled would give 2.
        QCOMPARE(prompt.count(QStringLiteral("45")), 3);
        QCOMPARE(prompt.count(QStringLiteral("AIPersona.balanced")), 1);
        QVERIFY(prompt.contains(AIPrompts::styleText(AIPersona::Balanced)));
        // A second persona is needed because a builder that ignored its argument and used the
        // balanced style would pass the check above.
        QVERIFY(
            AIPrompts::decomposeSystemPrompt(45, AIPersona::Relaxed).contains(AIPrompts::styleText(AIPersona::Relaxed)));
        QVERIFY(AIPrompts::estimateSystemPrompt(AIPersona::Rushed).contains(AIPrompts::styleText(AIPersona::Rushed)));
    }

    // The title holds characters that HTML or JSON escaping would alter, a line break, and a ">"
    // like the one that closes it in the message. Comparing whole messages shows that none of them
    // is changed or removed.
    void userMessagesInsertTheTitleUnchanged()
    {
        const QString title = QStringLiteral("Fix <a> & \"b\" > c\nnext line");
        QCOMPARE(
            AIPrompts::decomposeUserMessageEn(title, 25),
            QStringLiteral("Task Title: <") + title
                + QStringLiteral(
                    ">\nTotal Duration: 25 minutes.\nPlease generate subtasks JSON following system instructions."));
        QCOMPARE(AIPrompts::decomposeUserMessage(title, 25),
                 QStringLiteral("任务标题: <") + title
                     + QStringLiteral(">\n总时长: 25 分钟。\n请按照系统指令生成子任务JSON。"));
        // The estimate messages take no minutes, because the time is what the model is asked for.
        QCOMPARE(AIPrompts::estimateUserMessageEn(title),
                 QStringLiteral("Task Title: <") + title
                     + QStringLiteral(">\nPlease estimate time and generate steps JSON based on my preference."));
        QCOMPARE(AIPrompts::estimateUserMessage(title),
                 QStringLiteral("任务标题: <") + title + QStringLiteral(">\n请根据我的偏好估算时间并生成步骤JSON。"));
    }

    // The UTF-8 bytes of each system prompt, pinned by length and SHA-256.
    void exactBytes_data()
    {
        QTest::addColumn<QString>("prompt");
        // Counted in UTF-8, where a common Chinese character takes three bytes, though QString
        // counts it as one: "分钟" is 6 here, not 2.
        QTest::addColumn<int>("bytes");
        QTest::addColumn<QByteArray>("sha256");
        QTest::newRow("decompose zh 45 balanced")
            << AIPrompts::decomposeSystemPrompt(45, AIPersona::Balanced) << 2095
            << QByteArray("5a59bfcc928dc28039428e815b62839f86f6d5b92997780a70fd8f00511e21a3");
        QTest::newRow("decompose zh 45 rushed")
            << AIPrompts::decomposeSystemPrompt(45, AIPersona::Rushed) << 2168
            << QByteArray("6b901d4730c8d8bccef012dd65b839de3c6370e800a8740324a46884aa043849");
        // The English decomposition prompt takes no persona, so one row covers this budget.
        QTest::newRow("decompose en 45") << AIPrompts::decomposeSystemPromptEn(
            45) << 1214 << QByteArray("db2fcc0dd40e1bcfc60428da24928e688497eaaa448dddb61b617dca2dbbfdfc");
        QTest::newRow("estimate zh rushed")
            << AIPrompts::estimateSystemPrompt(AIPersona::Rushed) << 1452
            << QByteArray("712d36f36629beaa1c66ec874ec6d7321e622975790307b8c6e676fc9db51bdb");
        QTest::newRow("estimate zh balanced")
            << AIPrompts::estimateSystemPrompt(AIPersona::Balanced) << 1377
            << QByteArray("fc242db754995a0eaaed2d1c91c484a92a58a72ed858b19b7179771065de5d78");
        QTest::newRow("estimate zh relaxed")
            << AIPrompts::estimateSystemPrompt(AIPersona::Relaxed) << 1435
            << QByteArray("0876621ba99893b08213343d721c3b6a8aad1ce2b197f8ca85e37637b5ed8a7a");
        // Length alone cannot tell rushed from balanced here, as both have 740 bytes; the hash
        // does. Relaxed has one more, which fits "3-10" being one character longer than "2-8".
        QTest::newRow("estimate en rushed")
            << AIPrompts::estimateSystemPromptEn(AIPersona::Rushed) << 740
            << QByteArray("62beec363552fc70ab1b883b3c139bca0e0d11246bfa439ecc0fe8e0dd4ea37e");
        QTest::newRow("estimate en balanced")
            << AIPrompts::estimateSystemPromptEn(AIPersona::Balanced) << 740
            << QByteArray("7d91a9293041fcbbbc78eae42024361eac3cbe0331e043bb8c0bd7acbb65fb38");
        QTest::newRow("estimate en relaxed")
            << AIPrompts::estimateSystemPromptEn(AIPersona::Relaxed) << 741
            << QByteArray("75a513e71bdab284f58d1ddb743805c776f47f80435222e33de15a79b6bb47bf");
    }
    // A deliberate change to a prompt needs both its length and its hash updated in the table. The
    // length is compared first, so a failure there also shows by how many bytes the text grew or
    // shrank.
    void exactBytes()
    {
        QFETCH(QString, prompt);
        QFETCH(int, bytes);
        QFETCH(QByteArray, sha256);
        const QByteArray utf8 = prompt.toUtf8();
        QCOMPARE(utf8.size(), bytes);
        // toHex() gives lowercase digits, so the hashes in the table must be lowercase too.
        QCOMPARE(QCryptographicHash::hash(utf8, QCryptographicHash::Sha256).toHex(), sha256);
        // The warning signs carry their emoji selector; the marker is spelled as the client expects.
        QCOMPARE(prompt.count(QString::fromUtf8("\u26a0")), prompt.count(QString::fromUtf8("\u26a0\ufe0f")));
        // The match includes the space after the colon, so the same JSON written more compactly
        // would fail.
        QVERIFY(prompt.contains(QStringLiteral("{\"error\": \"security_violation\"}")));
    }
};

QTEST_GUILESS_MAIN(TestAiPrompts)
#include "test_ai_prompts.moc"
