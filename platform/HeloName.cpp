/*
 * Chooses the name to greet an SMTP server with. hostName() supplies a candidate, asking the
 * resolver when the machine's own name is not qualified, and choose() takes it only if
 * isFullyQualified() accepts it. Otherwise choose() falls back to the connection's local address,
 * and without one to the bare name.
 */
#include "platform/HeloName.h"

#include <QHostInfo>
#include <QUrl>

#include <netdb.h>
#include <sys/socket.h>

namespace {

bool isLabel(const QByteArray& label)
{
    if (label.isEmpty() || label.size() > 63 || label.startsWith('-') || label.endsWith('-'))
        return false;
    for (const char c : label) {
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit && c != '-')
            return false;
    }
    return true;
}

QByteArray withoutFinalDot(const QByteArray& name)
{
    return name.endsWith('.') ? name.chopped(1) : name;
}

} // namespace

bool HeloName::isFullyQualified(const QByteArray& name)
{
    const QByteArray bare = withoutFinalDot(name);
    if (bare.size() > 253 || !bare.contains('.'))
        return false;
    const QList<QByteArray> labels = bare.split('.');
    for (const QByteArray& label : labels) {
        if (!isLabel(label))
            return false;
    }
    // A name whose last label is a number is an address written without brackets.
    bool numeric = false;
    labels.last().toLongLong(&numeric);
    return !numeric;
}

QByteArray HeloName::choose(const QString& hostName, const QHostAddress& local)
{
    const QByteArray ascii = withoutFinalDot(QUrl::toAce(hostName));
    if (isFullyQualified(ascii))
        return ascii;
    bool isV4 = false;
    const quint32 v4 = local.toIPv4Address(&isV4);
    if (isV4)
        return '[' + QHostAddress(v4).toString().toLatin1() + ']';
    if (local.protocol() == QAbstractSocket::IPv6Protocol) {
        QHostAddress address = local;
        // A scope such as %eth0 means something only on this machine and has no place in an
        // address literal.
        address.setScopeId(QString());
        return "[IPv6:" + address.toString().toLatin1() + ']';
    }
    return ascii.isEmpty() ? QByteArray("localhost") : ascii;
}

QString HeloName::hostName()
{
    const QString own = QHostInfo::localHostName();
    if (own.isEmpty() || isFullyQualified(QUrl::toAce(own)))
        return own;
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    // A resolver failure is no error here: the bare name is returned, and choose() copes with it.
    if (::getaddrinfo(QUrl::toAce(own).constData(), nullptr, &hints, &found) != 0 || !found)
        return own;
    const QString canonical = found->ai_canonname ? QString::fromLatin1(found->ai_canonname) : own;
    ::freeaddrinfo(found);
    return canonical;
}
