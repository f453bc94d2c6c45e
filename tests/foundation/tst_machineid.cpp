/*
 * Checks the 16-byte machine id from both ends: whole ids built from fixture sysfs trees, and the
 * ranking that picks the network adapter whose address goes into them. The expected id is the MD5
 * digest of an identity text, so the tables hold readable texts and hash them for comparison. The
 * sysfs root is process-wide state, so a test sets it before it asks for an id and cleanup()
 * resets it. The last tests cover caching in the generator and the buffer rules of the two C-style
 * functions.
 */
#include "foundation/machineid.h"
#include "foundation/md5.h"
#include "platform/os/kernelfs.h"
#include "tests/platform/kernelfixtures.h"

#include <QTest>

using base::guid::AdapterFacts;

namespace {

// The root must point at the fixture before id() is called, and it stays there after the return
// until cleanup() runs. A fresh generator for each call keeps an id cached for one tree from
// answering for the next.
QByteArray idOf(const QString &sysfsTree)
{
    platform::os::setSysfsRoot(fixture(sysfsTree));
    base::guid::CSeqIDGen generator;
    const std::array<uint8_t, 16> id = generator.id();
    return QByteArray(reinterpret_cast<const char *>(id.data()), 16).toHex();
}

// Hex on both sides makes a failed comparison print readable digests.
QByteArray digestOf(const QByteArray &identity)
{
    const Md5Digest digest = md5Compute(identity.constData(), size_t(identity.size()));
    return QByteArray(reinterpret_cast<const char *>(digest.data()), 16).toHex();
}

// Twelve hex digits in the first argument give the six raw bytes of an address, the form in which
// the expected choices are compared.
AdapterFacts adapter(const char *hex, int type, int media, bool pci)
{
    AdapterFacts facts;
    facts.address = QByteArray::fromHex(hex);
    facts.type = type;
    facts.mediaSubType = media;
    facts.onPciBus = pci;
    return facts;
}

} // namespace

// QTest keeps table cells as QVariant, so this list type must be known to the meta-type system,
// and the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(QList<AdapterFacts>)

class TestMachineId : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs this after every test function and every data row, also after a failed one, so no
    // fixture tree leaks into the next.
    void cleanup() { platform::os::setSysfsRoot(QString()); }

    void idFromDiskAndPreferredAdapter_data()
    {
        QTest::addColumn<QString>("tree");
        QTest::addColumn<QByteArray>("identity");
        // Wi-Fi listed first, replaced by the wired PCI adapter; the NVMe disk
        // comes before the SATA one.
        QTest::newRow("laptop") << "sysfs-laptop"
                                << QByteArray(
                                       "S4EWNX0R123456#Samsung SSD 970 EVO Plus 500GB#2B2QEXM7#8c1645aabbcc#Vedra");
        // A USB Ethernet adapter does not displace the Wi-Fi adapter; the first
        // disk has no serial, the second has it only in its VPD page.
        QTest::newRow("desktop") << "sysfs-desktop"
                                 << QByteArray("WD-WCC4N1234567#WDC WD10EZEX-08W#1A01#a4c3f0445566#Vedra");
        // Without a disk its fields and their separators vanish altogether: the text starts with
        // the adapter address, not with a '#'.
        QTest::newRow("no disk") << "sysfs-tablet" << QByteArray("020000000007#Vedra");
        // With neither disk nor adapter to read, a fixed address takes the adapter's place, so the
        // id is still well defined.
        QTest::newRow("nothing at all") << "no-such-tree" << QByteArray("1a2b3c4d5e6f#Vedra");
    }

    void idFromDiskAndPreferredAdapter()
    {
        QFETCH(QString, tree);
        QFETCH(QByteArray, identity);
        QCOMPARE(idOf(tree), digestOf(identity));
    }

    // The table test sends its expected text through md5Compute; a literal here also catches a
    // change that would alter both sides alike.
    void laptopIdIsThisExactValue()
    {
        // Pinned so that a change of the identity text's form cannot slip by.
        QCOMPARE(idOf(QStringLiteral("sysfs-laptop")), QByteArray("4ea06e17aa0805a8296d08116b370929"));
    }

    // A lower grade is preferred. The bus counts for wired media only, 0 on PCI against 2
    // elsewhere, while wireless gets 1 on either bus and so falls between them.
    void adapterGrades_data()
    {
        QTest::addColumn<int>("media");
        QTest::addColumn<bool>("pci");
        QTest::addColumn<int>("grade");
        QTest::newRow("wired on PCI") << int(AdapterFacts::Wired) << true << 0;
        QTest::newRow("wireless on PCI") << int(AdapterFacts::WirelessMedia) << true << 1;
        QTest::newRow("wireless on USB") << int(AdapterFacts::WirelessMedia) << false << 1;
        QTest::newRow("wired on USB") << int(AdapterFacts::Wired) << false << 2;
        QTest::newRow("other") << int(AdapterFacts::OtherMedia) << true << 3;
    }

    void adapterGrades()
    {
        QFETCH(int, media);
        QFETCH(bool, pci);
        QTEST(base::guid::adapterGrade(adapter("010203040506", AdapterFacts::Ethernet, media, pci)), "grade");
    }

    void adapterChoice_data()
    {
        QTest::addColumn<QList<AdapterFacts>>("adapters");
        QTest::addColumn<QByteArray>("chosen");
        const AdapterFacts wifi = adapter("a1a1a1a1a1a1", AdapterFacts::Wireless, AdapterFacts::WirelessMedia, true);
        const AdapterFacts pciEthernet = adapter("b2b2b2b2b2b2", AdapterFacts::Ethernet, AdapterFacts::Wired, true);
        const AdapterFacts usbEthernet = adapter("c3c3c3c3c3c3", AdapterFacts::Ethernet, AdapterFacts::Wired, false);
        const AdapterFacts secondPci = adapter("d4d4d4d4d4d4", AdapterFacts::Ethernet, AdapterFacts::Wired, true);
        // Wired and on PCI like the best candidates, so only its all-zero address can keep it from
        // being chosen.
        const AdapterFacts blank = adapter("000000000000", AdapterFacts::Ethernet, AdapterFacts::Wired, true);
        const AdapterFacts ppp = adapter("e5e5e5e5e5e5", AdapterFacts::Ppp, AdapterFacts::OtherMedia, false);
        // Media and bus match the grade 0 row but the type is Wireless, which separates the type
        // rule from the grade rule.
        const AdapterFacts pciWifiTyped = adapter("f6f6f6f6f6f6", AdapterFacts::Wireless, AdapterFacts::Wired, true);

        QTest::newRow("PCI Ethernet after Wi-Fi wins") << QList<AdapterFacts>{wifi, pciEthernet} << pciEthernet.address;
        QTest::newRow("USB Ethernet after Wi-Fi loses") << QList<AdapterFacts>{wifi, usbEthernet} << wifi.address;
        QTest::newRow("equal grade keeps the first")
            << QList<AdapterFacts>{pciEthernet, secondPci} << pciEthernet.address;
        QTest::newRow("zero address is passed over") << QList<AdapterFacts>{blank, usbEthernet} << usbEthernet.address;
        // The later Wi-Fi adapter has the better media, yet its Wireless type bars it from
        // replacing an address already taken.
        QTest::newRow("first address taken whatever its grade") << QList<AdapterFacts>{ppp, wifi} << ppp.address;
        QTest::newRow("only Ethernet or PPP may replace")
            << QList<AdapterFacts>{usbEthernet, pciWifiTyped} << usbEthernet.address;
        // An empty list gives six zero bytes, not an empty array; QByteArray equality would tell
        // the two apart.
        QTest::newRow("none") << QList<AdapterFacts>{} << QByteArray(6, '\0');
    }

    void adapterChoice()
    {
        QFETCH(QList<AdapterFacts>, adapters);
        QTEST(base::guid::preferredAdapterAddress(adapters), "chosen");
    }

    // The two trees yield different identities, so equal ids after the root has moved show that
    // the generator kept its first result.
    void hardwareIsQueriedOnce()
    {
        platform::os::setSysfsRoot(fixture(QStringLiteral("sysfs-laptop")));
        base::guid::CSeqIDGen generator;
        const std::array<uint8_t, 16> first = generator.id();
        platform::os::setSysfsRoot(fixture(QStringLiteral("sysfs-desktop")));
        QVERIFY(generator.id() == first);
    }

    void deviceIdStringBuffers()
    {
        platform::os::setSysfsRoot(fixture(QStringLiteral("sysfs-laptop")));
        // The text needs 33 bytes, 32 hex digits and the terminator, so 32 is the largest size
        // that must be refused.
        char small[32];
        memset(small, 'x', sizeof small);
        QCOMPARE(getDeviceIdString(small, sizeof small), 0);
        QCOMPARE(small[0], 'x'); // untouched
        QCOMPARE(getDeviceIdString(nullptr, 64), 0);

        char exact[33];
        memset(exact, 'x', sizeof exact);
        QCOMPARE(getDeviceIdString(exact, sizeof exact), 1);
        QCOMPARE(QByteArray(exact), QByteArray("4ea06e17aa0805a8296d08116b370929"));

        char large[48];
        memset(large, 'x', sizeof large);
        QCOMPARE(getDeviceIdString(large, sizeof large), 1);
        QCOMPARE(QByteArray(large, 32), QByteArray(exact));
        // The whole rest of the buffer is zeroed, not just the terminator's byte: 48 - 32 leaves
        // 16 zeros where 'x' was.
        QCOMPARE(QByteArray(large + 32, 16), QByteArray(16, '\0'));

        uint8_t bytes[16];
        QCOMPARE(getDeviceIdBytes(nullptr), 0);
        QCOMPARE(getDeviceIdBytes(bytes), 1);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(bytes), 16).toHex(), QByteArray(exact));
    }
};

QTEST_GUILESS_MAIN(TestMachineId)
#include "tst_machineid.moc"
