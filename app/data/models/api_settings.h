#pragma once
// ApiSettings: the chat-completions connection (key, complete endpoint URL, model).

#include "app/data/models/record_json.h"

#include <QString>

#include <optional>

namespace vorlo {

class ApiSettings {
public:
    struct Changes {
        std::optional<QString> apiKey;
        std::optional<QString> baseUrl;
        std::optional<QString> model;
    };

    ApiSettings(QString apiKey, QString baseUrl, QString model);

    // The build's default key and endpoint (CHAT_KEY, CHAT_ENDPOINT) and model "LongCat-Flash-Chat".
    static ApiSettings defaults();
    // The key that counts as "no key".
    static constexpr const char kPlaceholderKey[] = "YOUR_API_KEY_HERE";
    // The key that goes with an endpoint when the user stored none: the build's default key
    // belongs to the build's default endpoint only, never to one the user chose.
    static QString keyWithoutStoredKey(const QString &baseUrl);
    // Whether these settings would send the build's default key to an endpoint other than the
    // build's default one.
    bool pairsDefaultKeyWithOtherEndpoint() const;

    const QString &apiKey() const { return apiKey_; }
    const QString &baseUrl() const { return baseUrl_; } // used unchanged as the request URL
    const QString &model() const { return model_; }

    ApiSettings copyWith(const Changes &changes) const;

    // {"apiKey", "baseUrl", "model"} in this order.
    Json toJson() const;
    // All three members are required texts; otherwise RecordFormatError.
    static ApiSettings fromJson(const Json &json);

    bool operator==(const ApiSettings &) const = default;

private:
    QString apiKey_;
    QString baseUrl_;
    QString model_;
};

} // namespace vorlo
