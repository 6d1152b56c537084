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
