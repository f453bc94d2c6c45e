/*
 * Derives a 16-byte device id by hashing disk texts together with a network adapter address.
 * CSeqIDGen::id asks CMacFetcher for an address and CHddFetcher for the first acceptable disk,
 * joins the results into one text and keeps its MD5 for the rest of the process. Both parts are
 * optional: a fixed address stands in for a missing adapter, and the disk texts are left out when
 * no disk qualifies. The two free functions hand the id to callers as raw bytes or as hex text.
 */
#include "foundation/machineid.h"

#include "foundation/md5.h"
#include "platform/os/disks.h"
#include "platform/os/networkadapters.h"

#include <cctype>
#include <cstring>

namespace {

// The three Arphrd values are the link types Linux reports for network interfaces.
constexpr int ArphrdEther = 1;
constexpr int ArphrdPpp = 512;
constexpr int ArphrdLoopback = 772;
constexpr int DrivesProbed = 16;
constexpr int LongestDiskText = 255;
const uint8_t FallbackMac[6] = {0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F};

// An empty address also counts as zero, since both sides are then 0.
bool isZero(const QByteArray &address)
{
    return address.count('\0') == address.size();
}

// Cuts or pads to exactly six bytes, because fetchFromAdapters later copies six without looking at
// the size. A four-byte address gains two zero bytes.
QByteArray sixBytes(const QByteArray &address)
{
    QByteArray bytes = address.left(6);
    bytes.append(QByteArray(6 - bytes.size(), '\0'));
    return bytes;
}

base::guid::AdapterFacts factsOf(const platform::os::NetworkAdapter &adapter)
{
    using base::guid::AdapterFacts;
    AdapterFacts facts;
    facts.address = adapter.address;
    facts.onPciBus = adapter.bus == platform::os::NetworkAdapter::Bus::Pci;
    // Tested before the link type, because Linux wireless adapters usually report the Ethernet
    // link type too and would otherwise be taken for wired ones.
    if (adapter.wireless) {
        facts.type = AdapterFacts::Wireless;
        facts.mediaSubType = AdapterFacts::WirelessMedia;
    } else if (adapter.linkType == ArphrdEther) {
        facts.type = AdapterFacts::Ethernet;
        facts.mediaSubType = AdapterFacts::Wired;
    } else if (adapter.linkType == ArphrdPpp) {
        facts.type = AdapterFacts::Ppp;
    }
    return facts;
}

// Disk texts are kept when every character is printable, trimmed and at most
// 255 characters long; anything else counts as an empty text.
QByteArray diskText(const QByteArray &raw)
{
    for (char c : raw) {
        // The cast matters: isprint is undefined for the negative values a plain char may hold.
        if (!std::isprint(static_cast<unsigned char>(c))) {
            return QByteArray();
        }
    }
    return raw.trimmed().left(LongestDiskText);
}

// Accepts a serial with a letter or digit as its first or its twentieth character. An empty text
// fails both tests, and so does "-A1", which starts with a dash and is too short for the second.
bool acceptedSerial(const QByteArray &serial)
{
    const auto alnumAt = [&](int index) {
        return serial.size() > index && std::isalnum(static_cast<unsigned char>(serial.at(index)));
    };
    return alnumAt(0) || alnumAt(19);
}

} // namespace

namespace base::guid {

// Lower is better: wired on PCI gives 0, wireless 1, wired on another bus 2, and the rest 3.
int adapterGrade(const AdapterFacts &adapter)
{
    switch (adapter.mediaSubType) {
    case AdapterFacts::Wired:
        return adapter.onPciBus ? 0 : 2;
    case AdapterFacts::WirelessMedia:
        return 1;
    default:
        return 3;
    }
}

// The result depends on list order. The first nonzero address is held whatever its type, and later
// only an Ethernet or PPP adapter of a strictly lower grade replaces it. Wireless (1) followed by
// wired off PCI (2) stays wireless; a wired PCI adapter (0) after them takes over. On equal grades
// the earlier one stays.
QByteArray preferredAdapterAddress(const QList<AdapterFacts> &adapters)
{
    QByteArray kept(6, '\0');
    int keptGrade = 3;
    for (const AdapterFacts &adapter : adapters) {
        const int grade = adapterGrade(adapter);
        if (isZero(kept)) {
            kept = sixBytes(adapter.address);
            keptGrade = grade;
        } else if ((adapter.type == AdapterFacts::Ethernet || adapter.type == AdapterFacts::Ppp) && grade < keptGrade) {
            kept = sixBytes(adapter.address);
            keptGrade = grade;
        }
    }
    return kept;
}

CMacFetcher::~CMacFetcher() = default;

bool CMacFetcher::fetchFromAdapters(uint8_t mac[6]) const
{
    QList<AdapterFacts> adapters;
    for (const platform::os::NetworkAdapter &adapter : platform::os::networkAdapters()) {
        if (adapter.linkType != ArphrdLoopback) {
            adapters.append(factsOf(adapter));
        }
    }
    const QByteArray address = preferredAdapterAddress(adapters);
    if (isZero(address)) {
        // mac is left untouched on failure, so id can still try the next way.
        return false;
    }
    std::memcpy(mac, address.constData(), 6);
    return true;
}

bool CMacFetcher::fetchFromNetBios(uint8_t *) const
{
    // Gives no address, so id moves on to FallbackMac.
    return false;
}

CHddFetcher::~CHddFetcher() = default;

bool CHddFetcher::fetch(QByteArray &serial, QByteArray &model, QByteArray &firmwareRevision) const
{
    const QList<platform::os::DiskIdentity> disks = platform::os::physicalDisks();
    for (int drive = 0; drive < disks.size() && drive < DrivesProbed; ++drive) {
        const platform::os::DiskIdentity &disk = disks.at(drive);
        const QByteArray candidate = diskText(disk.serial);
        // Only the serial decides; the accepted disk's model and firmware texts may be empty. The
        // outputs are written only once a disk is accepted.
        if (!acceptedSerial(candidate)) {
            continue;
        }
        serial = candidate;
        model = diskText(disk.model);
        firmwareRevision = diskText(disk.firmwareRevision);
        return true;
    }
    return false;
}

CSeqIDGen::CSeqIDGen() = default;

CSeqIDGen::~CSeqIDGen() = default;

CSeqIDGen &CSeqIDGen::instance()
{
    static CSeqIDGen generator;
    return generator;
}

std::array<uint8_t, 16> CSeqIDGen::id()
{
    // Computed once, so the id stays the same in this process even if adapters or disks change
    // later.
    if (m_id) {
        return *m_id;
    }
    uint8_t mac[6] = {};
    const CMacFetcher macFetcher;
    if (!macFetcher.fetchFromAdapters(mac) && !macFetcher.fetchFromNetBios(mac)) {
        std::memcpy(mac, FallbackMac, sizeof mac);
    }
    QByteArray serial;
    QByteArray model;
    QByteArray firmware;
    QByteArray identity;
    if (CHddFetcher().fetch(serial, model, firmware)) {
        // Order and separators are part of the hashed text, so changing them changes the id of
        // each machine. Serial "S1", model "M" and firmware "F" give "S1#M#F#", followed by the
        // address as 12 lowercase hex digits and the fixed ending. Without a disk the text starts
        // with the address.
        identity = serial + '#' + model + '#' + firmware + '#';
    }
    identity += QByteArray(reinterpret_cast<const char *>(mac), sizeof mac).toHex();
    identity += "#Vedra";
    m_id = std::make_unique<std::array<uint8_t, 16>>(
        md5Compute(identity.constData(), static_cast<size_t>(identity.size())));
    return *m_id;
}

} // namespace base::guid

// The buffer must have room for 16 bytes; its size cannot be checked here. Returns 1 on success
// and 0 for a null buffer.
int getDeviceIdBytes(uint8_t *buffer)
{
    if (!buffer) {
        return 0;
    }
    std::memset(buffer, 0, 16);
    const std::array<uint8_t, 16> id = base::guid::CSeqIDGen::instance().id();
    std::memcpy(buffer, id.data(), id.size());
    return 1;
}

int getDeviceIdString(char *buffer, int length)
{
    // 33 is two hex digits for each of the 16 bytes plus the terminating null, which the memset
    // below supplies.
    if (!buffer || length < 33) {
        return 0;
    }
    std::memset(buffer, 0, static_cast<size_t>(length));
    uint8_t id[16];
    getDeviceIdBytes(id);
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        // High half first: a byte 0x1a becomes '1' and then 'a'.
        buffer[2 * i] = digits[id[i] >> 4];
        buffer[2 * i + 1] = digits[id[i] & 0xf];
    }
    return 1;
}
