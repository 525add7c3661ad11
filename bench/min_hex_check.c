/* The yardstick of the loader's check pass: a minimal checker in plain C that makes the same
 * checks in one streaming loop, for both forms. "*.hex": lines ended by LF or CR LF, of at most
 * 80 characters; lines of fewer than 11 characters holding only blanks are passed over.
 * "*.ehex": 16-byte blocks deciphered with AES-128 (ECB, OpenSSL's EVP), each record from a
 * block boundary, at most 42 data bytes. Every record: the record mark, upper-case hexadecimal
 * digits, the length 2n + 11, the checksum, type 04 upper addresses, the sector of each data
 * record's start address for device type 4, a data record followed by an end-of-file record,
 * and the bounds of device type 4 that the loader checks too: records and data bytes up to the
 * end-of-file record, bytes read from the file. It keeps nothing.
 *   bench_min_hex_check FILE [REPEATS [KEY_HEX]]   (a key: the file is "*.ehex")
 * prints "MILLISECONDS ms PEAK_RSS kB RECORDS MASK", the median of REPEATS passes, each timed
 * from the open to the close. */
#include <openssl/evp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>

enum { kChunk = 1 << 16, kMaxLine = 80, kMaxEhexCount = 42 };
/* Device type 4: 256 KiB of flash, so at most that many data bytes in at most that many
 * records, in a file of at most 16 bytes per record and 64 KiB more. */
enum { kFlash = 2 * (0x3F8000 - 0x3D8000) };
static const long long kMaxFileBytes = 16LL * kFlash + 65536;

static const uint32_t kLow[8] = {0x3F4000, 0x3F0000, 0x3EC000, 0x3E8000,
                                 0x3E4000, 0x3E0000, 0x3DC000, 0x3D8000};
static const uint32_t kHigh[8] = {0x3F8000, 0x3F4000, 0x3F0000, 0x3EC000,
                                  0x3E8000, 0x3E4000, 0x3E0000, 0x3DC000};

static signed char nibble[256];

struct State {
    uint32_t ext;
    long records;
    int mask;
    int data_seen;
    int end_seen;
    long kept_records; /* up to the end-of-file record */
    long kept_data;
    long long read;
};

/* 1 while no more of the file has been read than the device takes. */
static int bounded(struct State* st, size_t got) {
    st->read += (long long)got;
    return st->read <= kMaxFileBytes;
}

/* A record of n = 2 x count + 11 characters at s: 1 good, 0 bad. */
static int check_record(const unsigned char* s, size_t n, struct State* st) {
    if (s[0] != ':') return 0;
    unsigned char bytes[48];
    unsigned sum = 0;
    size_t count = (n - 1) / 2;
    for (size_t i = 0; i < count; ++i) {
        int h = nibble[s[1 + 2 * i]], l = nibble[s[2 + 2 * i]];
        if ((h | l) < 0) return 0;
        bytes[i] = (unsigned char)(h << 4 | l);
        sum += bytes[i];
    }
    if ((sum & 0xFF) != 0 || bytes[0] != count - 5) return 0;
    ++st->records;
    int type = bytes[3];
    if (!st->end_seen) {
        if (type == 0) st->kept_data += bytes[0];
        if (++st->kept_records > kFlash || st->kept_data > kFlash) return 0;
    }
    if (type == 4) {
        /* without data it reads zeros: neither its checksum nor what lies beyond */
        unsigned hi = bytes[0] > 0 ? bytes[4] : 0, lo = bytes[0] > 1 ? bytes[5] : 0;
        st->ext = (uint32_t)(hi << 8 | lo) << 16;
    } else if (type == 0 && bytes[0] > 0) {
        uint32_t address = st->ext + (uint32_t)(bytes[1] << 8 | bytes[2]);
        for (int k = 0; k < 8; ++k)
            if (kLow[k] <= address && address < kHigh[k]) {
                st->mask |= 1 << k;
                break;
            }
        if (!st->end_seen) st->data_seen = 1;
    } else if (type == 1) {
        st->end_seen = 1;
    }
    return 1;
}

/* 1 for a good record (or a short blank line), 0 for a bad one. */
static int check_line(const unsigned char* s, size_t n, struct State* st) {
    if (n > 0 && s[n - 1] == '\r') --n;
    if (n < 11) {
        for (size_t i = 0; i < n; ++i)
            if (s[i] != ' ' && s[i] != '\t') return 0;
        return 1;
    }
    if (n > kMaxLine || (n & 1) == 0) return 0;
    return check_record(s, n, st);
}

static int check_hex(FILE* f, struct State* st) {
    static unsigned char chunk[kChunk];
    unsigned char line[kMaxLine + 2];
    size_t kept = 0; /* characters of a line that began in an earlier chunk */
    int too_long = 0;
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) {
        if (!bounded(st, got)) return 0;
        const unsigned char* p = chunk;
        const unsigned char* end = chunk + got;
        while (p < end) {
            const unsigned char* lf = memchr(p, '\n', (size_t)(end - p));
            size_t n = (size_t)((lf ? lf : end) - p);
            if (kept + n > kMaxLine + 1) too_long = 1;
            if (!lf) {
                if (!too_long) memcpy(line + kept, p, n);
                kept += n;
                break;
            }
            int ok;
            if (kept == 0 && !too_long) {
                ok = check_line(p, n, st);
            } else {
                if (!too_long) memcpy(line + kept, p, n);
                ok = !too_long && check_line(line, kept + n, st);
            }
            if (!ok) return 0;
            kept = 0;
            too_long = 0;
            p = lf + 1;
        }
    }
    if (ferror(f) || too_long) return 0;
    if (kept > 0 && !check_line(line, kept, st)) return 0;
    return st->data_seen && st->end_seen;
}

static int check_ehex(FILE* f, const unsigned char key[16], struct State* st) {
    static unsigned char plain[96 + kChunk];
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx || EVP_DecryptInit_ex(ctx, EVP_aes_128_ecb(), NULL, key, NULL) != 1) return 0;
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    size_t kept = 0; /* deciphered blocks of a record that runs on into the next chunk */
    size_t got;
    int good = 1;
    while (good && (got = fread(plain + kept, 1, kChunk, f)) > 0) {
        int out = 0;
        if (got % 16 != 0 || !bounded(st, got) ||
            EVP_DecryptUpdate(ctx, plain + kept, &out, plain + kept, (int)got) != 1) {
            good = 0;
            break;
        }
        size_t end = kept + got, at = 0;
        while (at < end) {
            if (plain[at] != ':') {
                good = 0;
                break;
            }
            int c1 = nibble[plain[at + 1]], c2 = nibble[plain[at + 2]];
            if ((c1 | c2) < 0 || c1 * 16 + c2 > kMaxEhexCount) {
                good = 0;
                break;
            }
            size_t n = (size_t)(2 * (c1 * 16 + c2) + 11), blocks = (n + 15) / 16 * 16;
            if (at + blocks > end) break;
            if (!check_record(plain + at, n, st)) {
                good = 0;
                break;
            }
            at += blocks;
        }
        kept = end - at;
        memmove(plain, plain + at, kept);
    }
    EVP_CIPHER_CTX_free(ctx);
    return good && kept == 0 && !ferror(f) && st->data_seen && st->end_seen;
}

static int compare(const void* a, const void* b) {
    double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y;
}

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        fprintf(stderr, "usage: %s FILE [REPEATS [KEY_HEX]]\n", argv[0]);
        return 2;
    }
    int repeats = argc >= 3 ? atoi(argv[2]) : 1;
    if (repeats < 1 || repeats > 1000) repeats = 1;
    unsigned char key[16];
    int ehex = argc == 4;
    memset(nibble, -1, sizeof nibble);
    for (int c = '0'; c <= '9'; ++c) nibble[c] = (signed char)(c - '0');
    for (int c = 'A'; c <= 'F'; ++c) nibble[c] = (signed char)(c - 'A' + 10);
    if (ehex) {
        for (int i = 0; i < 16; ++i) {
            int h = nibble[(unsigned char)argv[3][2 * i]],
                l = nibble[(unsigned char)argv[3][2 * i + 1]];
            if ((h | l) < 0) return 2;
            key[i] = (unsigned char)(h << 4 | l);
        }
    }

    double times[1000];
    struct State st;
    int good = 0;
    for (int r = 0; r < repeats; ++r) {
        struct timespec t0, t1;
        clock_gettime(CLOCK_MONOTONIC, &t0);
        FILE* f = fopen(argv[1], "rb");
        if (!f) return 1;
        struct State fresh = {0x3F0000, 0, 0, 0, 0, 0, 0, 0};
        st = fresh;
        good = ehex ? check_ehex(f, key, &st) : check_hex(f, &st);
        fclose(f);
        clock_gettime(CLOCK_MONOTONIC, &t1);
        times[r] = (double)(t1.tv_sec - t0.tv_sec) * 1e3 + (double)(t1.tv_nsec - t0.tv_nsec) / 1e6;
    }
    qsort(times, (size_t)repeats, sizeof times[0], compare);
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    printf("%.3f ms %ld kB %ld 0x%02X\n", times[repeats / 2], usage.ru_maxrss, st.records, st.mask);
    return good ? 0 : 1;
}
