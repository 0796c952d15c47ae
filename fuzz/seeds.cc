// fuzz_seeds DIR: writes the seed corpus of every fuzz target into
// DIR/<target>/, each file made by the program's own writers, so the
// fuzzers start from inputs the decoders accept.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/Properties.h"
#include "audio/AudioEncoder.h"
#include "audio/AudioFormat.h"
#include "audio/AudioPacket.h"
#include "audio/ToneSource.h"
#include "conf/Msg.h"
#include "conf/Prog.h"
#include "conf/Registry.h"
#include "fuzz/FuzzRecords.h"
#include "image/DigitalImage.h"
#include "image/DigitalImageXdr.h"
#include "manager/MgrProto.h"
#include "net/UNaddr.h"
#include "net/UniStr.h"
#include "snapshot/HqPacket.h"
#include "snapshot/StillRecord.h"
#include "tools/cellb/PacketFile.h"
#include "tools/cellb/Ppm.h"
#include "tools/hostile/StillRecords.h"
#include "video/CellbEncoder.h"
#include "video/CellbFrameCutter.h"
#include "video/MediaEnvelope.h"
#include "video/StillSealer.h"
#include "video/VideoPacket.h"

#include <openssl/evp.h>

namespace {

typedef std::vector<unsigned char> Bytes;

// Root of the corpus. main sets it once, as an absolute path, before a seed is written; target_dir
// builds on it.
std::string g_dir;
// Failures are counted instead of ending the run, so one run reports each seed that went wrong;
// main turns a nonzero count into exit status 1.
int g_failures = 0;

// Reports and counts, but returns to its caller, which must itself skip work that depends on the
// failed step.
void fail(const std::string& what)
{
    std::fprintf(stderr, "fuzz_seeds: %s\n", what.c_str());
    g_failures++;
}

std::string target_dir(const char* target)
{
    std::string d = g_dir + "/" + target;
    // An existing directory is accepted, so the program can be run again over an old corpus. mkdir
    // makes one level only, which is why main has to make the root first.
    if (mkdir(d.c_str(), 0777) != 0 && errno != EEXIST)
        fail("cannot make " + d);
    return d;
}

std::string seed_path(const char* target, const char* name)
{
    return target_dir(target) + "/" + name;
}

void write_seed(const char* target, const char* name, const Bytes& bytes)
{
    std::string path = seed_path(target, name);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // fclose is part of the test because buffered bytes may reach the disk only there, and a full
    // disk would otherwise go unnoticed.
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
        fail("cannot write " + path);
}

void write_text(const char* target, const char* name, const char* text)
{
    // The terminating zero is left out, so the file holds the characters alone.
    write_seed(target, name, Bytes(text, text + std::strlen(text)));
}

// A picture of smooth ramps with a sharp edge, 3 bytes per pixel, in the
// order the caller names (Y, U, V or R, G, B).
Bytes test_picture(int w, int h, int phase)
{
    Bytes p(size_t(w) * h * 3);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            unsigned char* px = &p[(size_t(y) * w + x) * 3];
            // The first component rises from 0 at the left to 255 at the right, then phase shifts
            // it modulo 256. With w 40 and phase 50 the last column gives 255 + 50 = 305, stored
            // as 49. A width of 1 divides by 1 instead of 0.
            px[0] = static_cast<unsigned char>((x * 255 / (w > 1 ? w - 1 : 1) + phase) & 0xff);
            // The sharp edge: with w 16, columns 0 to 7 hold 96 and columns 8 to 15 hold 160.
            px[1] = static_cast<unsigned char>(x < w / 2 ? 96 : 160);
            px[2] = static_cast<unsigned char>((y * 37 + phase) & 0xff);
        }
    return p;
}

// The packets a sender makes of one frame, as whole datagrams.
std::vector<Bytes> frame_packets(int w, int h, int phase, int max_payload, uint32_t frame,
                                 uint16_t* sequence)
{
    CellbEncoder encoder;
    encoder.set_size(w, h);
    Bytes yuv = test_picture(w, h, phase);
    int length = encoder.encode(yuv.data());
    CellbFrameCutter cutter;
    // The cutter works from the encoder's own code buffer, so encoder must stay alive and must not
    // encode again until the last packet is cut.
    cutter.start_frame(encoder.codes(), length, w, h);
    std::vector<Bytes> packets;
    int last;
    // The body runs before the test, so a frame gives at least one packet; the cutter's return
    // value marks the final one.
    do {
        // Room for the largest payload allowed. It is cut down below to the n bytes the cutter
        // really wrote.
        Bytes packet(VIDEO_PACKET_HEADERS + max_payload + 4);
        cellb_hdr cellb;
        int n = 0;
        last = cutter.encode_cellb_packet(frame, &cellb, packet.data() + VIDEO_PACKET_HEADERS, &n,
                                          max_payload);
        // The sequence number belongs to the caller and goes up by one per packet, so frames made
        // in turn number on without a break. The timestamp is the same for a whole frame: frame 2
        // gives 6000.
        rtp_hdr rtp{VIDEO_VERSION, 0,           0, static_cast<uint8_t>(last), VIDEO_FORMAT_CELLB,
                    (*sequence)++, frame * 3000};
        put_rtp_hdr(rtp, packet.data());
        put_cellb_hdr(cellb, packet.data() + VIDEO_HDR_SIZE);
        packet.resize(VIDEO_PACKET_HEADERS + n);
        packets.push_back(packet);
    } while (!last);
    return packets;
}

// The video target's form: a byte for the instruction level to check
// against, then length-prefixed packets.
Bytes video_input(int level, const std::vector<Bytes>& packets)
{
    // The target hands this byte to kernel_choice, so besides the kernel it also settles pixel
    // format, zoom and mirroring.
    Bytes out(1, static_cast<unsigned char>(level));
    for (const Bytes& p : packets) {
        // High byte first, as next_record expects: a packet of 300 bytes is preceded by 1 and 44.
        // Two bytes limit a packet to 65535.
        out.push_back(static_cast<unsigned char>(p.size() >> 8));
        out.push_back(static_cast<unsigned char>(p.size()));
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

void video_seeds()
{
    // Shared by both frames, so the wide frame's packets follow the small one's in sequence.
    uint16_t seq = 0;
    std::vector<Bytes> small = frame_packets(16, 8, 0, 24, 1, &seq);
    std::vector<Bytes> wide = frame_packets(40, 12, 50, 64, 2, &seq);
    // Two picture sizes in one input make the target compare its pictures and resize both decoders
    // in mid-run.
    std::vector<Bytes> both = small;
    both.insert(both.end(), wide.begin(), wide.end());
    write_seed("video_packet", "small-plain", video_input(0, small));
    write_seed("video_packet", "wide-sse2", video_input(1, wide));
    write_seed("video_packet", "two-sizes-avx2", video_input(2, both));
    // The other formats and zooms, each against its last kernel, some
    // mirrored.
    struct Choice {
        int format;
        DECODE_ZOOM zoom;
        bool mirrored;
        const char* name;
    };
    // Each choice replays the same wide packets, so these seeds differ only in their first byte.
    // kernel_choice_byte packs the fields that the target's kernel_choice unpacks.
    for (Choice c :
         {Choice{0, DECODE_HX, false, "colour-half"},
          Choice{0, DECODE_2X, true, "colour-double-mirrored"},
          Choice{1, DECODE_1X, true, "grey-full-mirrored"},
          Choice{1, DECODE_HX, false, "grey-half"}, Choice{1, DECODE_2X, false, "grey-double"},
          Choice{2, DECODE_1X, false, "ramp-full"},
          Choice{2, DECODE_HX, true, "ramp-half-mirrored"},
          Choice{3, DECODE_1X, true, "static-full-mirrored"},
          Choice{3, DECODE_HX, false, "static-half"}, Choice{4, DECODE_1X, false, "palette-full"},
          Choice{4, DECODE_HX, true, "palette-half-mirrored"},
          Choice{4, DECODE_2X, false, "palette-double"}, Choice{5, DECODE_1X, false, "one-bit"},
          Choice{5, DECODE_1X, true, "one-bit-mirrored"}})
        write_seed("video_packet", c.name,
                   video_input(kernel_choice_byte(3, c.format, c.zoom, c.mirrored), wide));

    // The codec tool's packet file of the same frames.
    std::string path = seed_path("packet_file", "two-sizes");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        fail("cannot write " + path);
        return;
    }
    // No choice byte here: the packet file starts directly with its first record, and
    // write_packet_record adds the length prefix.
    for (const Bytes& p : both)
        write_packet_record(f, p.data(), static_cast<int>(p.size()));
    if (std::fclose(f) != 0)
        fail("cannot write " + path);
}

// Encodes a list into a buffer that xdr_sizeof has measured beforehand, then trims it to the
// position the encoder reached. The list still belongs to the caller.
Bytes encode_list(Attribute* list)
{
    xdrproc_t proc = reinterpret_cast<xdrproc_t>(xdr_Attribute);
    Bytes out(xdr_sizeof(proc, list));
    XDR x;
    xdrmem_create(&x, reinterpret_cast<char*>(out.data()), static_cast<u_int>(out.size()),
                  XDR_ENCODE);
    if (!xdr_Attribute(&x, list))
        fail("an attribute list did not encode");
    out.resize(xdr_getpos(&x));
    xdr_destroy(&x);
    return out;
}

void attribute_seeds()
{
    char user[] = "alice";
    char host[] = "desk.example";
    char text[] = "hello";
    Attribute* flat = av_create(AT_MSGTYPE, AT_INTEGER, M_ADDUSER, AT_NAME, AT_STRING, user,
                                AT_HOST, AT_STRING, host, AT_CHANNEL, AT_SHORT, 3, 0);
    write_seed("attribute", "flat", encode_list(flat));
    Attribute* inner = av_create(AT_USERID, AT_INTEGER, 7, AT_TEXT, AT_STRING, text, 0);
    Attribute* nested =
        av_create(AT_MSGTYPE, AT_INTEGER, M_DATA, AT_USER, AT_LIST, inner, AT_TTL, AT_SHORT, 16, 0);
    write_seed("attribute", "nested", encode_list(nested));
    // inner now hangs in nested and goes with it, so it must not be destroyed on its own.
    av_destroy(flat);
    av_destroy(nested);
}

// What a stream carries for a run of messages, as written by the
// stream's own send, after the given prefix.
Bytes stream_bytes(const std::vector<Msg*>& msgs, const Bytes& prefix = Bytes())
{
    // The prefix is put in front as plain bytes, outside the stream's record framing, because the
    // targets strip it before the stream sees anything. If no socket pair can be made, the prefix
    // alone is returned.
    Bytes bytes = prefix;
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
        fail("no socket pair");
        return bytes;
    }
    UniStr out;
    out.fd = sv[0];
    out.connected = 1;
    out.u_sndaddr = new UNaddr("/nonexistent/manager");
    // Every message is sent before any byte is read back, so the whole run has to fit in the
    // socket's buffer; a longer one would block here.
    for (Msg* m : msgs)
        if (m->send(&out) != 0)
            fail("a message was not sent");
    // Ends the sending direction, so the read loop gets 0 after the last byte instead of waiting
    // for more.
    shutdown(sv[0], SHUT_WR);
    unsigned char buf[4096];
    ssize_t n;
    while ((n = read(sv[1], buf, sizeof buf)) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    close(sv[1]);
    return bytes;
}

// The same for messages given as lists, which are consumed.
Bytes stream_of_lists(const std::vector<Attribute*>& lists, const Bytes& prefix = Bytes())
{
    // Sized in full before the loop, because all keeps pointers to the elements and a vector that
    // grew would move them.
    std::vector<Msg> msgs(lists.size());
    std::vector<Msg*> all;
    for (size_t i = 0; i < lists.size(); ++i) {
        msgs[i].add(lists[i]);
        all.push_back(&msgs[i]);
    }
    return stream_bytes(all, prefix);
}

// Numbers where texts and lists belong, and the reverse, under the ids
// each message's handling reads; a well-typed message after each.
void typed_confusion_seeds()
{
    // A nonzero number, so code that took it for a text or list pointer would get past a null
    // check.
    const int bogus = 0x41414141;
    // Login and host of the well-typed M_ADDUSER list, joined by @: the user id under which later
    // lists name that user.
    char ann[] = "ann@h";
    // The order matters: the session is started and a user added before the ill-typed lists come,
    // so these meet a client that has state. One list has even its message type as text.
    std::vector<Attribute*> lists = {
        av_create(AT_MSGTYPE, AT_INTEGER, M_STARTED, AT_SESSID1, AT_INTEGER, 5, AT_SESSID2,
                  AT_INTEGER, 2000, 0),
        av_create(AT_MSGTYPE, AT_INTEGER, M_ADDUSER, AT_USER, AT_LIST,
                  av_create(AT_LOGIN, AT_STRING, "ann", AT_HOST, AT_STRING, "h", 0), AT_CAPS,
                  AT_LIST, av_create(AT_VCAPS, AT_INTEGER, 5, 0), 0),
        av_create(AT_MSGTYPE, AT_INTEGER, M_ADDUSER, AT_USER, AT_LIST,
                  av_create(AT_LOGIN, AT_INTEGER, bogus, AT_HOST, AT_STRING, "h", 0), 0),
        av_create(AT_MSGTYPE, AT_INTEGER, M_ADDUSER, AT_USER, AT_INTEGER, bogus, AT_CAPS, AT_STRING,
                  "caps", 0),
        av_create(AT_MSGTYPE, AT_INTEGER, M_DISPLAY, AT_USERID, AT_STRING, ann, AT_TEXT, AT_INTEGER,
                  bogus, 0),
        av_create(AT_MSGTYPE, AT_INTEGER, M_DATA, AT_USERID, AT_INTEGER, bogus, AT_VCTLMSG,
                  AT_STRING, "3", 0),
        av_create(AT_MSGTYPE, AT_INTEGER, M_CHGUSER, AT_USERID, AT_STRING, ann, AT_NAME, AT_INTEGER,
                  bogus, 0),
        av_create(AT_MSGTYPE, AT_INTEGER, M_CHNL_CONNECTED, AT_USERID, AT_INTEGER, bogus, AT_ADDR,
                  AT_INTEGER, bogus, AT_CHANNEL, AT_STRING, "0", 0),
        av_create(AT_MSGTYPE, AT_STRING, "13", 0),
        av_create(AT_MSGTYPE, AT_INTEGER, M_DATA, AT_USERID, AT_STRING, ann, AT_VCTLMSG, AT_SHORT,
                  4, 0),
        av_create(AT_MSGTYPE, AT_INTEGER, M_CHNL_FAILED, AT_USERID, AT_INTEGER, bogus, AT_CHANNEL,
                  AT_INTEGER, 1, 0),
        av_create(AT_MSGTYPE, AT_INTEGER, M_STARTED, AT_SESSID1, AT_STRING, "5", AT_UTYPE, AT_LIST,
                  av_create(AT_UTYPE, AT_INTEGER, 1, 0), 0),
        av_create(AT_MSGTYPE, AT_INTEGER, M_DELUSER, AT_USERID, AT_INTEGER, bogus, 0),
        av_create(AT_MSGTYPE, AT_INTEGER, M_DELUSER, AT_USERID, AT_STRING, ann, 0),
    };
    write_seed("msg", "typed-confusion", stream_of_lists(lists));
}

// What the manager's stream carries for a run of messages.
void msg_seeds()
{
    char name[] = "video";
    char user[] = "bob";
    Msg reg(M_REGISTER);
    reg.add(AT_PROGNAME, AT_STRING, name, AT_PID, AT_INTEGER, 4242, AT_PROTVER, AT_SHORT, 2, 0);
    Msg add(M_ADDUSER);
    add.add(AT_USER, AT_LIST, av_create(AT_LOGIN, AT_STRING, user, AT_USERID, AT_INTEGER, 9, 0), 0);
    Msg ttl(M_SET_TTL);
    ttl.add(AT_TTL, AT_INTEGER, 32, 0);
    // No prefix byte: the msg target feeds its whole input to the stream.
    write_seed("msg", "register-adduser-ttl", stream_bytes({&reg, &add, &ttl}));
    typed_confusion_seeds();
}

// What a participant's data stream carries: attribute lists as the
// stream's send writes them, and still packets, whole and broken, as the
// hostile peer writes them. The first byte chooses the decoder.
// A packet sealed as a protected sender does, under the fuzz target's
// fixed key (id 7, bytes 0 to 15).
Bytes sealed(uint64_t counter, const Bytes& packet)
{
    // The layout built here is the marker, the key id, an 8-byte counter, the encrypted packet and
    // the tag at the end.
    unsigned char key[MEDIA_KEY_BYTES], nonce[MEDIA_NONCE];
    for (int i = 0; i < MEDIA_KEY_BYTES; i++)
        key[i] = static_cast<unsigned char>(i);
    Bytes out(MEDIA_HEADER + packet.size() + MEDIA_TAG);
    out[0] = MEDIA_MARKER;
    out[1] = 7;
    // The counter goes in high byte first. Counter 500 is 0x01f4, so out[8] becomes 0x01, out[9]
    // becomes 0xf4 and the bytes before them are 0.
    for (int i = 0; i < 8; i++)
        out[2 + i] = static_cast<unsigned char>(counter >> (56 - 8 * i));
    // The nonce is made from the key id and the counter, both of which travel in the header, so
    // the receiver can form the same one.
    media_nonce(7, counter, nonce);
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    int len = 0;
    // The cipher is chosen first without key or nonce, because GCM's nonce length has to be set
    // before the nonce itself is given.
    EVP_EncryptInit_ex(c, EVP_aes_128_gcm(), nullptr, nullptr, nullptr);
    EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_IVLEN, MEDIA_NONCE, nullptr);
    EVP_EncryptInit_ex(c, nullptr, nullptr, key, nonce);
    // With no output buffer the header counts as associated data: the tag covers it, but it stays
    // readable. It has to go in before the packet.
    EVP_EncryptUpdate(c, nullptr, &len, out.data(), MEDIA_HEADER);
    EVP_EncryptUpdate(c, out.data() + MEDIA_HEADER, &len, packet.data(),
                      static_cast<int>(packet.size()));
    // Must come before the tag is fetched, since GCM completes the tag here. It adds no bytes of
    // ciphertext.
    EVP_EncryptFinal_ex(c, out.data() + MEDIA_HEADER + len, &len);
    EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, MEDIA_TAG, out.data() + out.size() - MEDIA_TAG);
    EVP_CIPHER_CTX_free(c);
    return out;
}

// Datagrams with their 2-byte lengths: sealed ones in and out of order,
// one replayed, one with a broken tag, a plain one, a short envelope.
void media_envelope_seeds()
{
    Bytes packet(VIDEO_PACKET_HEADERS + 40, 0x81);
    packet[0] = 0x40;
    packet[1] = 0x60;
    // Counter 0 arrives after 1, the second 1 is the replay, and 500 leaps ahead. The last entry
    // stops after one byte of its counter.
    std::vector<Bytes> run = {
        sealed(1, packet),        sealed(0, packet), sealed(1, packet), sealed(500, packet), packet,
        Bytes{MEDIA_MARKER, 7, 0}};
    Bytes broken = sealed(2, packet);
    // The last byte belongs to the tag, so header and body stay as they were sealed and only
    // authentication can fail.
    broken.back() ^= 1;
    run.push_back(broken);
    Bytes input;
    for (const Bytes& d : run) {
        input.push_back(static_cast<unsigned char>(d.size() >> 8));
        input.push_back(static_cast<unsigned char>(d.size()));
        input.insert(input.end(), d.begin(), d.end());
    }
    write_seed("media_envelope", "run", input);
}

// A tone's audio datagrams as the audio target reads them: in order
// with frames played between, then reordered, one again, one lost, a
// jump, another stream id and a short one.
void audio_seeds()
{
    ToneSource tone(440);
    AudioEncoder enc;
    audio_hdr h;
    h.sender = 0x5eed;
    std::vector<Bytes> packets;
    // The packets are encoded in one pass, in order, with sequence and timestamp counting on; the
    // reordering and loss are made afterwards by choosing which are written.
    for (int i = 0; i < 24; i++) {
        int16_t pcm[AUDIO_FRAME];
        tone.read(pcm);
        unsigned char opus[AUDIO_MAX_PAYLOAD], out[AUDIO_MAX_PACKET];
        int n = enc.encode(pcm, opus, sizeof opus);
        int len = write_audio_packet(h, opus, n, out, sizeof out);
        if (len < 0) {
            fail("an audio packet did not encode");
            return;
        }
        packets.emplace_back(out, out + len);
        h.sequence++;
        h.timestamp += AUDIO_FRAME;
    }
    Bytes input;
    // Appends one record of the target's input. A datagram of 100 bytes gets length 101, because
    // the clock byte ms is counted too; an empty one gets length 0 and no clock byte, which makes
    // the target play a frame.
    auto record = [&](unsigned char ms, const Bytes& d) {
        size_t n = d.empty() ? 0 : d.size() + 1;
        input.push_back(static_cast<unsigned char>(n >> 8));
        input.push_back(static_cast<unsigned char>(n));
        if (n) {
            input.push_back(ms);
            input.insert(input.end(), d.begin(), d.end());
        }
    };
    for (int i = 0; i < 8; i++) {
        record(20, packets[i]);
        record(0, Bytes());
    }
    // 9 comes before 8, 8 comes twice, and 10 is never sent.
    int order[] = {9, 8, 8, 11, 12, 13};
    for (int i : order) {
        record(20, packets[i]);
        record(0, Bytes());
    }
    // Copies are altered, and packets 14 and 15 are never sent in their proper form, so the stream
    // also has gaps there.
    Bytes jump = packets[14], other = packets[15];
    jump[2] ^= 0x80;
    other[11] ^= 1;
    record(20, jump);
    record(20, other);
    // The header alone, without any payload. No frame is played between this record and the two
    // before it.
    record(20, Bytes(packets[16].begin(), packets[16].begin() + AUDIO_HEADER));
    // Ordinary traffic again, so the target also goes through what the stream does after the
    // disturbances.
    for (int i = 17; i < 24; i++) {
        record(20, packets[i]);
        record(0, Bytes());
    }
    write_seed("audio_stream", "tone", input);
}

// Still records with their 2-byte lengths, as the fuzz target's fixed
// key (bytes 0 to 15) seals them: in order, one again, one left out, a
// broken tag, a plain record, a length past the bound.
void still_record_seeds()
{
    unsigned char key[MEDIA_KEY_BYTES];
    for (int i = 0; i < MEDIA_KEY_BYTES; i++)
        key[i] = static_cast<unsigned char>(i);
    // One sealer serves all the records, so its counter runs through them in the order of the
    // sealed calls below.
    StillSealer sealer;
    sealer.set_key(key);
    Bytes frame(64 * 48 * 3, 0x5a);
    // Writes a record in its XDR form, as the target reads it. The buffer leaves 64 bytes beyond
    // the largest sealed body for the other fields and is then cut to size.
    auto wire = [](StillRecord& r) {
        Bytes out(STILL_MAX_SEALED + 64);
        XDR x;
        xdrmem_create(&x, reinterpret_cast<char*>(out.data()), static_cast<u_int>(out.size()),
                      XDR_ENCODE);
        StillRecord::xdr_convert(&x, &r);
        out.resize(xdr_getpos(&x));
        xdr_destroy(&x);
        return out;
    };
    // Encodes packet i of the frame into the packet's own buffer, seals those bytes and returns
    // the record. Each call uses up one counter value.
    auto sealed = [&](uint32_t i) {
        HqPacket p;
        p.point_at(frame.data(), 64, 48, i);
        p.encode();
        // The pointer leads into frame, which the packet does not own, and the encoded bytes are
        // already in p.buffer; it is dropped before p goes away.
        p.data = nullptr;
        StillRecord r;
        r.sealed = true;
        r.length = static_cast<u_int>(
            sealer.seal(p.buffer, static_cast<int>(p.length), r.bytes, sizeof r.bytes, &r.counter));
        return wire(r);
    };
    Bytes first = sealed(0), second = sealed(1);
    // Sealed and thrown away: this uses up a counter, so the fourth record reaches the receiver
    // with a gap before it.
    sealed(2);
    Bytes fourth = sealed(3), broken = sealed(4);
    // Changed after sealing, so the tag no longer matches the record.
    broken[20] ^= 1;
    HqPacket plain;
    plain.point_at(frame.data(), 64, 48, 5);
    plain.encode();
    Bytes plain_rec(plain.buffer, plain.buffer + plain.length);
    plain.data = nullptr;
    Bytes too_long = first;
    // XDR puts the high byte of a number first, so the length now claims more than two thousand
    // million bytes while the record stays as short as before.
    too_long[12] = 0x7f;
    // The second appearance of first repeats a counter already taken, which makes it the replay.
    std::vector<Bytes> run = {first, second, first, fourth, broken, plain_rec, too_long};
    Bytes input;
    for (const Bytes& d : run) {
        input.push_back(static_cast<unsigned char>(d.size() >> 8));
        input.push_back(static_cast<unsigned char>(d.size()));
        input.insert(input.end(), d.begin(), d.end());
    }
    write_seed("still_record", "run", input);
}

void peer_stream_seeds()
{
    Msg text(M_DATA);
    text.add(AT_TEXT, AT_STRING, "ch1 from bob@host", 0);
    // The zero prefix has its low bit clear, which makes the target decode attribute lists. One
    // message object is sent twice to give two records.
    write_seed("peer_stream", "lists", stream_bytes({&text, &text}, Bytes{0}));
    // The piece size behind the numbers below: 640 x 480 x 3 is 921600 bytes, which takes 899
    // pieces of 1026, so the last index is 898.
    std::string data(1026, 'd');
    // The last entry's 8824 is the target's largest still: 8800 bytes of data after six 4-byte
    // numbers.
    struct {
        const char* name;
        std::string bytes;
    } stills[] = {
        {"still",
         stillrec::still(0, 899, 640, 480, data) + stillrec::still(898, 899, 640, 480, "")},
        {"still-fields", stillrec::still(0xffffffff, 0, 0xffffffff, 0, data)},
        {"still-split", stillrec::fragment(stillrec::still_body(0, 1, 4, 4, 4, "abcd"), false) +
                            stillrec::fragment("", true)},
        {"still-truncated", stillrec::lying(1026, 100)},
        {"still-oversized", stillrec::lying(stillrec::kMaxData + 4, stillrec::kMaxData + 4)},
        {"still-half", stillrec::half_record(8824, 100)},
    };
    for (auto& s : stills) {
        // An odd first byte makes the target decode still packets.
        Bytes b{1};
        b.insert(b.end(), s.bytes.begin(), s.bytes.end());
        write_seed("peer_stream", s.name, b);
    }
}

// A participant's description and channels, as managers pass them on.
Attribute* user_list(const char* login)
{
    // The login also serves as the display name. The caller gets a new list, which the seeds below
    // hang into a message.
    return av_create(AT_LOGIN, AT_STRING, login, AT_NAME, AT_STRING, login, AT_UTYPE, AT_INTEGER, 2,
                     AT_LEVEL, AT_INTEGER, 2, 0);
}

Attribute* caps_list()
{
    char group[] = "224.2.0.1/4000";
    return av_create(AT_CHANNEL, AT_LIST, av_create(AT_HOST, AT_STRING, group, 0), 0);
}

// What another manager sends on its link: as the hub to a member (first
// byte 0) and as a member to this manager being the hub (first byte 1,
// the member claiming this manager's own key so that the hub knows it).
void manager_seeds()
{
    char hub_key[] = "carol@10.0.0.1";
    char hub_addr[] = "10.0.0.1/5000";
    char other[] = "dave@10.0.0.2";
    char app[] = "video";
    char text[] = "hi";
    // The messages go out in the order a link goes through: the hub names itself, the member
    // joins, a user is added, spoken for and removed, and the conference ends.
    Msg hello(MM_HELLO);
    hello.add(AT_USERID, AT_STRING, hub_key, AT_MM_MGRADDR, AT_STRING, hub_addr, 0);
    Msg join(MM_JOIN);
    join.add(AT_SESSID1, AT_INTEGER, 77, AT_SESSID2, AT_INTEGER, 1500, AT_MODE, AT_INTEGER, 0,
             AT_UTYPE, AT_INTEGER, 2, AT_PRESENTER, AT_INTEGER, 0, AT_TTL, AT_INTEGER, 16, 0);
    Msg adduser(MM_ADDUSER);
    adduser.add(AT_USER, AT_LIST, user_list("dave"), AT_CAPS, AT_LIST, caps_list(), 0);
    Msg deliver(MM_DELIVER);
    deliver.add(
        AT_MM_INNER, AT_LIST,
        av_create(AT_MSGTYPE, AT_INTEGER, M_DATA, AT_APPNAME, AT_STRING, app, AT_TOUSER, AT_STRING,
                  hub_key, AT_USERID, AT_STRING, other, AT_TEXT, AT_STRING, text, 0),
        0);
    Msg deluser(MM_DELUSER);
    deluser.add(AT_USERID, AT_STRING, other, 0);
    Msg end(MM_END);
    // Parentheses matter in Bytes(1, 0): one byte of value 0. An even first byte leaves the
    // target's manager without a conference, so it acts as a member.
    write_seed("manager", "to-member",
               stream_bytes({&hello, &join, &adduser, &deliver, &deluser, &end}, Bytes(1, 0)));

    // Must match the login and announced address the manager target puts in its options; with
    // another key the hub would not know this member.
    char self[] = "fuzz@127.0.0.1";
    Msg mhello(MM_HELLO);
    mhello.add(AT_USERID, AT_STRING, self, AT_MM_MGRADDR, AT_STRING, hub_addr, 0);
    Msg ready(MM_READY);
    ready.add(AT_USER, AT_LIST, user_list("fuzz"), AT_CAPS, AT_LIST, caps_list(), AT_USERID,
              AT_STRING, self, 0);
    Msg route(MM_ROUTE);
    route.add(AT_MM_INNER, AT_LIST,
              av_create(AT_MSGTYPE, AT_INTEGER, M_CHNL_CONNECTED, AT_APPNAME, AT_STRING, app,
                        AT_USERID, AT_STRING, self, 0),
              0);
    Msg leave(MM_LEAVE);
    leave.add(AT_USERID, AT_STRING, self, 0);
    write_seed("manager", "to-hub", stream_bytes({&mhello, &ready, &route, &leave}, Bytes(1, 1)));

    // Numbers where texts and lists belong, each before a well-typed one:
    // from a hub to this member, and from a member to this hub.
    const int bogus = 0x41414141;
    // Builds a user with a text login when bad is 0, and otherwise with that number as the login.
    // The host is added by av_set, whose result is the list to use from then on.
    auto user = [](const char* login, int bad) {
        Attribute* u = bad ? av_create(AT_LOGIN, AT_INTEGER, bad, 0)
                           : av_create(AT_LOGIN, AT_STRING, login, 0);
        return av_set(u, attr_create(AT_HOST, AT_STRING, "10.0.0.2"));
    };
    // Both types are swapped here: AT_TEXT holds a number and AT_VCTLMSG a text. good_inner builds
    // the same list with the types the right way round.
    auto inner = [&](int type, int bad) {
        return av_create(AT_MSGTYPE, AT_INTEGER, type, AT_APPNAME, AT_STRING, kVideoName, AT_USERID,
                         AT_STRING, other, AT_TEXT, AT_INTEGER, bad, AT_VCTLMSG, AT_STRING, "3", 0);
    };
    auto good_inner = [&](int type) {
        return av_create(AT_MSGTYPE, AT_INTEGER, type, AT_APPNAME, AT_STRING, kVideoName, AT_USERID,
                         AT_STRING, other, AT_TEXT, AT_STRING, text, AT_VCTLMSG, AT_INTEGER, 3, 0);
    };
    // A pattern that is only copied. The lists are consumed when sent, so each needs its own
    // av_cp, and the pattern is destroyed after the last copy.
    Attribute* vcaps = av_create(AT_VCAPS, AT_INTEGER, 5, 0);
    std::vector<Attribute*> to_member = {
        av_create(AT_MSGTYPE, AT_INTEGER, MM_HELLO, AT_USERID, AT_STRING, hub_key, 0),
        av_create(AT_MSGTYPE, AT_INTEGER, MM_JOIN, AT_SESSID1, AT_INTEGER, 77, AT_TTL, AT_STRING,
                  "16", 0),
        av_create(AT_MSGTYPE, AT_INTEGER, MM_JOIN, AT_SESSID1, AT_INTEGER, 77, 0),
        av_create(AT_MSGTYPE, AT_INTEGER, MM_ADDUSER, AT_USER, AT_LIST, user(nullptr, bogus),
                  AT_CAPS, AT_LIST, av_cp(vcaps), 0),
        av_create(AT_MSGTYPE, AT_INTEGER, MM_ADDUSER, AT_USER, AT_LIST, user("dave", 0), AT_CAPS,
                  AT_LIST, av_cp(vcaps), 0),
        av_create(AT_MSGTYPE, AT_INTEGER, MM_DELIVER, AT_MM_INNER, AT_LIST, inner(M_DISPLAY, bogus),
                  0),
        av_create(AT_MSGTYPE, AT_INTEGER, MM_DELIVER, AT_MM_INNER, AT_LIST, good_inner(M_DISPLAY),
                  0),
        av_create(AT_MSGTYPE, AT_INTEGER, MM_DELIVER, AT_MM_INNER, AT_INTEGER, bogus, 0),
        av_create(AT_MSGTYPE, AT_INTEGER, MM_DELIVER, AT_MM_INNER, AT_LIST, good_inner(M_DATA), 0),
        av_create(AT_MSGTYPE, AT_INTEGER, MM_DELUSER, AT_USERID, AT_INTEGER, bogus, 0),
        av_create(AT_MSGTYPE, AT_INTEGER, MM_DELUSER, AT_USERID, AT_STRING, other, 0),
    };
    std::vector<Attribute*> to_hub = {
        av_create(AT_MSGTYPE, AT_INTEGER, MM_HELLO, AT_USERID, AT_STRING, self, 0),
        av_create(AT_MSGTYPE, AT_INTEGER, MM_READY, AT_USER, AT_LIST, user(nullptr, bogus), AT_CAPS,
                  AT_LIST, av_cp(vcaps), 0),
        av_create(AT_MSGTYPE, AT_INTEGER, MM_READY, AT_USER, AT_LIST, user("dave", 0), AT_CAPS,
                  AT_STRING, "caps", 0),
        av_create(AT_MSGTYPE, AT_INTEGER, MM_ROUTE, AT_MM_INNER, AT_LIST, inner(M_DATA, bogus), 0),
        av_create(AT_MSGTYPE, AT_INTEGER, MM_ROUTE, AT_MM_INNER, AT_STRING, "inner", 0),
        av_create(AT_MSGTYPE, AT_INTEGER, MM_READY, AT_USER, AT_LIST, user("fuzz", 0), AT_CAPS,
                  AT_LIST, av_cp(vcaps), 0),
        av_create(AT_MSGTYPE, AT_INTEGER, MM_ROUTE, AT_MM_INNER, AT_LIST, good_inner(M_DATA), 0),
        av_create(AT_MSGTYPE, AT_INTEGER, MM_LEAVE, AT_USERID, AT_INTEGER, bogus, 0),
    };
    av_destroy(vcaps);
    // The runs refer to the vectors above instead of copying them. Each is sent once only, since
    // stream_of_lists consumes the attributes. The hub field becomes the first byte that the
    // target tests.
    struct {
        const char* name;
        std::vector<Attribute*>& lists;
        unsigned char hub;
    } runs[] = {{"to-member-typed-confusion", to_member, 0}, {"to-hub-typed-confusion", to_hub, 1}};
    for (auto& r : runs)
        write_seed("manager", r.name, stream_of_lists(r.lists, Bytes(1, r.hub)));
}

// Encodes obj behind a selector byte that tells the registry target which case to run. For the
// list procedures obj is the address of the pointer, not the pointer itself, so that a null list
// can be encoded too.
Bytes encode(xdrproc_t proc, void* obj, unsigned char what)
{
    // The fill value puts what in byte 0; the encoder writes from byte 1 on, and the final size is
    // 1 plus its position.
    Bytes out(1 + xdr_sizeof(proc, obj), what);
    XDR x;
    xdrmem_create(&x, reinterpret_cast<char*>(out.data() + 1), static_cast<u_int>(out.size() - 1),
                  XDR_ENCODE);
    if (!proc(&x, obj))
        fail("a registry value did not encode");
    out.resize(1 + xdr_getpos(&x));
    xdr_destroy(&x);
    return out;
}

// Replies and requests of the registry, as its procedures encode them;
// the first byte says which (see fuzz_registry.cc).
void registry_seeds()
{
    char name[] = "video";
    char host[] = "desk.example";
    Registry* list = registry_create(
        4242, av_create(AT_NAME, AT_STRING, name, AT_HOST, AT_STRING, host, 0), caps_list());
    // The second entry has no value list, so the reply also carries an entry with a null value.
    list->r_next = registry_create(7, av_create(AT_USERID, AT_INTEGER, 9, 0), nullptr);
    write_seed("registry", "reply-entries", encode(regxdr::kRegList, &list, 0));
    Registry* none = nullptr;
    write_seed("registry", "reply-no-entries", encode(regxdr::kRegList, &none, 0));
    write_seed("registry", "reply-list", encode(regxdr::kList, &list->r_entry.e_value, 1));
    Attribute* key = av_create(AT_NAME, AT_STRING, name, 0);
    write_seed("registry", "request-key", encode(regxdr::kKey, &key, 2));
    // The same key under selector 2, but encoded by the list procedure instead of the key
    // procedure, so the target's key decoder meets the other form.
    write_seed("registry", "request-key-flagged", encode(regxdr::kList, &key, 2));
    write_seed("registry", "request-entry", encode(regxdr::kEntry, &list->r_entry, 3));
    av_destroy(key);
    // Called once for the whole chain, together with the key and value lists; key was a separate
    // list and is freed by itself.
    registry_freelist(list);
}

void text_seeds()
{
    // Mixes the forms the loader may meet: both comment marks, tabs and blanks around the colon,
    // wildcards and a character range. Several names are ones the resource target asks for.
    write_text("resource", "site",
               "# site defaults\n"
               "video.multicast.address: 224.2.0.1\n"
               "video.ttl:\t16\n"
               "! old form\n"
               "*.example.domain : somewhere\n"
               "host.[a-c]*:  ranged \n");

    std::string path = seed_path("properties", "settings");
    // Saving merges with a file already there, so the result of an earlier run is removed and the
    // seed holds just the settings below.
    std::remove(path.c_str());
    Properties props;
    // Leading blanks, a backslash and a newline are characters that a line-based text form must
    // escape to bring back unchanged, which is what the properties target compares.
    props.setString("Video.device", "  leading blanks and a \\ back\nslash");
    props.setInteger("Video.maxBandwidth", 128);
    props.setBoolean("Video.mirror", true);
    props.setEnum("Video.zoomSize", ZoomSizeProps, 3);
    props.setEnum("Video.colorUsage", ColorUsageProps, 1);
    if (props.saveMerge(path.c_str()) != 0)
        fail("cannot write " + path);
}

// A picture of the given type whose pixels are the test ramps.
void make_image(DigitalImage* image, DIType type, int w, int h)
{
    image->clear();
    uint32_t depth = type == DIMonochrome ? 1 : type == DIColormap ? 8 : 24;
    // Bytes per row come from rowLength, which the image code uses too, so the buffer agrees with
    // the layout set below.
    uint64_t size = DigitalImage::rowLength(depth, w) * h;
    // Runs of equal bytes, so that the run-length form is the shorter.
    unsigned char* data = static_cast<unsigned char*>(std::malloc(size));
    // Seven equal bytes at a time, cycling through 0, 80 and 160: bytes 0 to 6 are 0, 7 to 13 are
    // 80, 14 to 20 are 160, and byte 21 is 0 again.
    for (uint64_t i = 0; i < size; i++)
        data[i] = static_cast<unsigned char>((i / 7) % 3 * 80);
    image->setLayout(type, depth, w, h, static_cast<uint32_t>(size));
    // The malloc block is handed over to the image here and is not freed by this function.
    image->_data = data;
    if (type == DIMonochrome) {
        image->_colormap = DigitalImage::newMonoColormap();
        image->_numColors = 2;
    } else if (type == DIColormap) {
        image->_colormap = DigitalImage::newGreyColormap();
        image->_numColors = 256;
    }
}

void image_seeds()
{
    struct Case {
        const char* name;
        DIType type;
        int w, h;
        bool rle;
    };
    // The sizes are picked off round numbers: one-bit rows of 13 and 17 pixels end inside a byte,
    // and 5 BGR pixels take 15 bytes.
    static const Case kCases[] = {
        {"mono", DIMonochrome, 13, 5, false},
        {"colormap", DIColormap, 9, 4, false},
        {"rgb", DIRGB, 6, 3, false},
        {"bgr-odd", DIBGR, 5, 2, false},
        {"colormap-rle", DIColormap, 12, 6, true},
        {"mono-rle", DIMonochrome, 17, 3, true},
    };
    for (const Case& c : kCases) {
        DigitalImage image;
        make_image(&image, c.type, c.w, c.h);
        // Compression comes before any writing, so the raster and XDR seeds of these cases both
        // hold the run-length form.
        if (c.rle && image.compress(DICompressRLE) != DIOk)
            fail(std::string("cannot compress ") + c.name);
        std::string path = seed_path("raster", c.name);
        if (image.writeKorvaRaster(path.c_str()) != DIOk)
            fail("cannot write " + path);

        Bytes xdr(1 << 16);
        XDR x;
        xdrmem_create(&x, reinterpret_cast<char*>(xdr.data()), static_cast<u_int>(xdr.size()),
                      XDR_ENCODE);
        if (!xdr_digital_image(&x, &image))
            fail(std::string("cannot encode ") + c.name);
        xdr.resize(xdr_getpos(&x));
        xdr_destroy(&x);
        write_seed("image_xdr", c.name, xdr);

        // JPEG seeds come from the uncompressed colormap and colour cases only, which gives three
        // files.
        if (c.type != DIMonochrome && !c.rle) {
            path = seed_path("jpeg", c.name);
            if (image.writeJPEG(path.c_str()) != DIOk)
                fail("cannot write " + path);
        }
    }
}

void ppm_seeds()
{
    std::string path = seed_path("ppm", "two-pictures");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        fail("cannot write " + path);
        return;
    }
    RgbPicture a;
    a.width = 4;
    a.height = 3;
    // The target checks that rgb holds width x height x 3 bytes; 4 by 3 gives the 36 that
    // test_picture returns.
    a.rgb = test_picture(4, 3, 0);
    RgbPicture b;
    b.width = 8;
    b.height = 4;
    b.rgb = test_picture(8, 4, 99);
    // Both pictures go into one file, one after the other, because the target keeps reading until
    // the end. The first failure skips the steps after it.
    if (write_ppm(f, a) != 0 || write_ppm(f, b) != 0 || std::fclose(f) != 0)
        fail("cannot write " + path);
}

// Still records as the sender writes them: a whole small frame, one with a
// repeated record and a restart, and one cut short.
void hq_record_seeds()
{
    const uint32_t w = 24, h = 20;
    Bytes frame(w * h * 3);
    for (size_t i = 0; i < frame.size(); i++)
        frame[i] = static_cast<unsigned char>(i * 7);
    // Encodes the frame's records in the order given, so that repeats and omissions are just a
    // matter of the index list. One packet object is pointed at each piece in turn.
    auto stream = [&](const std::vector<uint32_t>& order) {
        Bytes out(order.size() * IPacket::kBufferSize);
        XDR x;
        xdrmem_create(&x, reinterpret_cast<char*>(out.data()), static_cast<u_int>(out.size()),
                      XDR_ENCODE);
        HqPacket p;
        for (uint32_t i : order) {
            p.point_at(frame.data(), w, h, i);
            if (!HqPacket::xdr_convert(&x, &p))
                fail("cannot encode a still record");
        }
        out.resize(xdr_getpos(&x));
        xdr_destroy(&x);
        // The packet only borrowed frame's memory, so the pointer is cleared before the packet
        // goes away.
        p.data = nullptr;
        return out;
    };
    // The frame is 24 x 20 x 3 = 1440 bytes, which takes two records, so 0 and 1 complete it.
    write_seed("hq_record", "whole", stream({0, 1}));
    // Record 0 comes again after both have arrived, which starts the still anew.
    write_seed("hq_record", "repeat-restart", stream({0, 0, 1, 1, 0, 1}));
    // The still stays unfinished, so the target's expire call at the end has something to give up.
    write_seed("hq_record", "short", stream({0}));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
        return 2;
    }
    // realpath fails for a directory that does not exist, so one is made and the lookup repeated.
    // Missing parent directories are not made. The result comes from malloc and is freed once
    // g_dir has its copy.
    char* dir = realpath(argv[1], nullptr);
    if (!dir && mkdir(argv[1], 0777) == 0)
        dir = realpath(argv[1], nullptr);
    if (!dir) {
        fail(std::string("cannot make ") + argv[1]);
        return 1;
    }
    // Absolute: the settings writer puts relative names under the home.
    g_dir = dir;
    std::free(dir);
    // The groups share just g_dir and g_failures, so one that fails does not stop those after it.
    video_seeds();
    attribute_seeds();
    msg_seeds();
    peer_stream_seeds();
    media_envelope_seeds();
    still_record_seeds();
    manager_seeds();
    registry_seeds();
    text_seeds();
    image_seeds();
    ppm_seeds();
    hq_record_seeds();
    audio_seeds();
    return g_failures ? 1 : 0;
}
