#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class QIODevice;

// gzip members written to and read from a QIODevice through zlib.
namespace quillon::backup {

class GzipWriter
{
public:
    // `level` as zlib counts it: 1 fastest .. 9 smallest.
    explicit GzipWriter(QIODevice *device, int level = 6);
    ~GzipWriter();
    GzipWriter(const GzipWriter &) = delete;
    GzipWriter &operator=(const GzipWriter &) = delete;

    bool write(const QByteArray &bytes);
    // Ends the member (trailer with CRC and size); no write after it.
    bool finish();
    QString error() const { return m_error; }
    qint64 bytesIn() const { return m_bytesIn; }

private:
    bool pump(int flush);
    struct State;
    std::unique_ptr<State> m_state;
    QIODevice *m_device;
    QByteArray m_out;
    QString m_error;
    qint64 m_bytesIn = 0;
    bool m_finished = false;
};

class GzipReader
{
public:
    explicit GzipReader(QIODevice *device);
    ~GzipReader();
    GzipReader(const GzipReader &) = delete;
    GzipReader &operator=(const GzipReader &) = delete;

    // The next piece of decompressed data; empty at the end or on an error.
    QByteArray read();
    bool atEnd() const { return m_done; }
    // Empty unless the data is damaged; names what is wrong.
    QString error() const { return m_error; }

private:
    struct State;
    std::unique_ptr<State> m_state;
    QIODevice *m_device;
    QByteArray m_in;
    QString m_error;
    bool m_done = false;
    bool m_started = false;
    bool m_memberEnded = false;
};

} // namespace quillon::backup
