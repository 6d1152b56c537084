/*
 * Holds the chat connection, its build defaults, and the rule that ties the default key to the
 * default endpoint. Both key checks compare against a fresh defaults(), so they follow the build
 * settings.
 */
#include "app/data/models/api_settings.h"

#include "platform/kit/build_config.h"

namespace vorlo {

using namespace recordjson;

ApiSettings::ApiSettings(QString apiKey, QString baseUrl, QString model)
    : apiKey_(std::move(apiKey)), baseUrl_(std::move(baseUrl)), model_(std::move(model))
{}

ApiSettings ApiSettings::defaults()
{
    return ApiSettings(VORLO_SETTING(CHAT_KEY), VORLO_SETTING(CHAT_ENDPOINT), QStringLiteral("LongCat-Flash-Chat"));
}

QString ApiSettings::keyWithoutStoredKey(const QString &baseUrl)
{
    const ApiSettings d = defaults();
    // URLs are compared as exact text: the default one with an added slash counts as another
    // endpoint and gets the placeholder.
    return baseUrl == d.baseUrl() ? d.apiKey() : QString::fromLatin1(kPlaceholderKey);
}

bool ApiSettings::pairsDefaultKeyWithOtherEndpoint() const
{
    const ApiSettings d = defaults();
    // An empty or placeholder default is no real key, so with such a build the answer is false for
    // any endpoint.
    return !d.apiKey().isEmpty() && d.apiKey() != QLatin1String(kPlaceholderKey) && apiKey_ == d.apiKey()
        && baseUrl_ != d.baseUrl();
}

ApiSettings ApiSettings::copyWith(const Changes &c) const
{
    return ApiSettings(c.apiKey.value_or(apiKey_), c.baseUrl.value_or(baseUrl_), c.model.value_or(model_));
}

Json ApiSettings::toJson() const
{
    Json j = Json::object();
    j["apiKey"] = text(apiKey_);
    j["baseUrl"] = text(baseUrl_);
    j["model"] = text(model_);
    return j;
}

ApiSettings ApiSettings::fromJson(const Json &json)
{
    static constexpr const char *kRecord = "ApiSettings";
    requireObject(json, kRecord);
    // Read one by one into locals, so the error names the first bad member in this order.
    QString apiKey = requireString(json, "apiKey", kRecord);
    QString baseUrl = requireString(json, "baseUrl", kRecord);
    QString model = requireString(json, "model", kRecord);
    return ApiSettings(std::move(apiKey), std::move(baseUrl), std::move(model));
}

} // namespace vorlo
