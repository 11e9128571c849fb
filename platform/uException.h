#pragma once
// Base of every error the program raises: a French message for the user and
// the class name that the timing log writes after "ERREUR ".

#include <QString>
#include <exception>

class Exception : public std::exception
{
public:
    explicit Exception(QString message) : FMessage(std::move(message)), FUtf8(FMessage.toUtf8()) {}
    ~Exception() override = default;

    const QString &Message() const noexcept { return FMessage; }
    virtual QString ClassName() const { return QStringLiteral("Exception"); }
    const char *what() const noexcept override { return FUtf8.constData(); }

private:
    QString FMessage;
    QByteArray FUtf8;
};

// An error's text placed in parentheses inside another text: without its own
// final period, which would double the punctuation ("(… incomplète).).").
// An ellipsis keeps its three dots.
inline QString InnerErrorText(const QString &AText)
{
    qsizetype end = AText.size();
    while (end > 0 && AText[end - 1].isSpace())
        --end;
    if (end > 0 && AText[end - 1] == QLatin1Char('.') && !(end > 1 && AText[end - 2] == QLatin1Char('.')))
        --end;
    return AText.left(end);
}

// The message of a caught exception: the French text of our own exceptions,
// what() of others, "erreur inconnue" for anything else.
inline QString DescribeException(std::exception_ptr AError)
{
    try {
        std::rethrow_exception(AError);
    } catch (const Exception &e) {
        return e.Message();
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("erreur inconnue");
    }
}

// Declares an error class with its own name, derived from Base.
#define TOLV_DECLARE_EXCEPTION(Name, Base)                                                  \
    class Name : public Base                                                                \
    {                                                                                       \
    public:                                                                                 \
        using Base::Base;                                                                   \
        QString ClassName() const override { return QStringLiteral(#Name); }                \
    }

// Several clients (TLS socket, Graph, EWS, CalDAV) each declare an error named
// ENetworkError in their own namespace; they share this base, so code that does
// not care which client failed can catch any of them.
class ENetworkErrorBase : public Exception
{
public:
    using Exception::Exception;
    QString ClassName() const override { return QStringLiteral("ENetworkError"); }
};
