#include "keyring.h"

#include <libsecret/secret.h>
#include <sodium.h>

namespace platform
{

namespace
{

// Our one entry: found by its schema name and purpose, readable in any keyring
// manager under its label.
const SecretSchema Schema = [] {
    SecretSchema schema{};
    schema.name = "org.kestrova.PasswordKey";
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0] = {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return schema;
}();
constexpr const char *Purpose = "password-key";
constexpr const char *Label = "Kestrova: ключ сохранённых паролей";

// A bus or keyring that answers does so in milliseconds; starting a keyring on
// demand takes about a second.
constexpr guint TimeLimitMs = 3000;
// After cancelling, how long libsecret gets to end the call.
constexpr guint GraceMs = 1000;

// One asynchronous libsecret call, run on a main context of its own so that it can
// be waited for with a time limit; past the limit it is cancelled, which libsecret
// answers at once with an error.
class TLimitedCall
{
public:
    TLimitedCall() : Context(g_main_context_new()), Cancel(g_cancellable_new())
    {
        g_main_context_push_thread_default(Context);
    }
    ~TLimitedCall()
    {
        g_main_context_pop_thread_default(Context);
        if (!Result)
            return; // abandoned: the call may still refer to its context and cancellable
        g_object_unref(Result);
        g_object_unref(Cancel);
        // The shared service object would keep using this context for its signals.
        secret_service_disconnect();
        g_main_context_unref(Context);
    }
    TLimitedCall(const TLimitedCall &) = delete;
    TLimitedCall &operator=(const TLimitedCall &) = delete;

    GCancellable *Cancellable() const { return Cancel; }
    static void Done(GObject *, GAsyncResult *AResult, gpointer ACall)
    {
        static_cast<TLimitedCall *>(ACall)->Result = G_ASYNC_RESULT(g_object_ref(AResult));
    }

    // The call's result, or null when it did not end even after being cancelled.
    GAsyncResult *Wait()
    {
        bool givenUp = false;
        GSource *cancelAt = g_timeout_source_new(TimeLimitMs);
        g_source_set_callback(
            cancelAt,
            [](gpointer ACancel) {
                g_cancellable_cancel(G_CANCELLABLE(ACancel));
                return gboolean(G_SOURCE_REMOVE);
            },
            Cancel, nullptr);
        GSource *giveUpAt = g_timeout_source_new(TimeLimitMs + GraceMs);
        g_source_set_callback(
            giveUpAt,
            [](gpointer AGivenUp) {
                *static_cast<bool *>(AGivenUp) = true;
                return gboolean(G_SOURCE_REMOVE);
            },
            &givenUp, nullptr);
        for (GSource *timer : {cancelAt, giveUpAt})
            g_source_attach(timer, Context);
        while (!Result && !givenUp)
            g_main_context_iteration(Context, TRUE);
        for (GSource *timer : {cancelAt, giveUpAt}) {
            g_source_destroy(timer);
            g_source_unref(timer);
        }
        return Result;
    }

private:
    GMainContext *Context;
    GCancellable *Cancel;
    GAsyncResult *Result = nullptr;
};

void Wipe(QByteArray &ABytes)
{
    sodium_memzero(ABytes.data(), size_t(ABytes.size()));
    ABytes.clear();
}

} // namespace

TKeyringAnswer LookupKeyringSecret(QByteArray &ASecret)
{
    ASecret.clear();
    TLimitedCall call;
    secret_password_lookup(&Schema, call.Cancellable(), TLimitedCall::Done, &call, "purpose",
                           Purpose, nullptr);
    GAsyncResult *result = call.Wait();
    if (!result)
        return kaUnavailable;
    GError *error = nullptr;
    gchar *text = secret_password_lookup_finish(result, &error);
    if (error) {
        g_error_free(error);
        return kaUnavailable;
    }
    if (!text)
        return kaMissing;
    QByteArray encoded(text);
    secret_password_free(text);
    auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    Wipe(encoded);
    if (!decoded)
        return kaUnavailable;
    ASecret = std::move(decoded.decoded);
    return kaFound;
}

bool StoreKeyringSecret(const QByteArray &ASecret)
{
    QByteArray encoded = ASecret.toBase64();
    TLimitedCall call;
    // libsecret copies the text before this returns.
    secret_password_store(&Schema, SECRET_COLLECTION_DEFAULT, Label, encoded.constData(),
                          call.Cancellable(), TLimitedCall::Done, &call, "purpose", Purpose,
                          nullptr);
    Wipe(encoded);
    GAsyncResult *result = call.Wait();
    if (!result)
        return false;
    GError *error = nullptr;
    const bool stored = secret_password_store_finish(result, &error);
    if (error)
        g_error_free(error);
    return stored;
}

} // namespace platform
