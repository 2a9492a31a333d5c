/* The checker a user would write first, reading every field with fscanf:
 * the yardstick for the benchmark, and a second opinion for the tests. */
#include <stdio.h>
#include <stdlib.h>

static const char* path;
/* Shared by the helpers below; main() sets the path, the stream and text_start before the first
   read_field(). */
static FILE* dump;
static long text_start; /* 3 after a UTF-8 byte-order mark */

/* The line and column of byte offset in the dump, counted again from the start. */
static void position(long offset, unsigned long long* line, unsigned long long* column) {
    /* A second stream does the counting, so the reading place in dump does not move. */
    FILE* again = fopen(path, "rb");
    long at = text_start, line_start = text_start;
    int c;
    *line = 1;
    fseek(again, text_start, SEEK_SET);
    while (at < offset && (c = getc(again)) != EOF) {
        ++at;
        if (c == '\n') {
            ++*line;
            line_start = at;
        }
    }
    fclose(again);
    *column = (unsigned long long)(offset - line_start + 1);
}

/* The record the next field belongs to or follows. */
static unsigned role_address;

/* A field's role, spelt out when the dump stops short: kind 0 is an
 * address, 1 to 8 a data byte, 9 the check byte, 10 the block sum. */
static void role_text(char* role, size_t size, int kind, unsigned address) {
    /* The numbers match the calls in main(): the data loop passes its counter from 1 to 8 directly
       as the kind. */
    if (kind == 0)
        snprintf(role, size, "a record address");
    else if (kind <= 8)
        snprintf(role, size, "data byte %d of record %04X", kind, address);
    else if (kind == 9)
        snprintf(role, size, "the check byte of record %04X", address);
    else
        snprintf(role, size, "the block sum after record %04X", address);
}

/* The last FFFF read where no address stood: its role and start. */
static int misread_kind = -1;
/* This and the offset mean something once misread_kind is no longer -1. */
static unsigned misread_address;
static long misread_offset;

/* The code point of the well-formed UTF-8 sequence at the dump's current
 * place, or -1. */
static long utf8_code_point(void) {
    /* Reads on from the current place and does not go back, so the caller must first seek to the
       lead byte. */
    int lead = getc(dump), length, i;
    long code, least;
    /* C0 and C1 are left out because they could only begin overlong forms, and leads above F4
       would pass 10FFFF. */
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, code = lead & 0x1F, least = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, code = lead & 0x0F, least = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, code = lead & 0x07, least = 0x10000;
    else
        return -1;
    /* Each further byte adds six bits: C3 A9 starts with 3 and becomes 3 * 64 + 0x29 = 0xE9. */
    for (i = 1; i < length; ++i) {
        int c = getc(dump);
        if (c == EOF || (c & 0xC0) != 0x80)
            return -1;
        code = (code << 6) | (c & 0x3F);
    }
    /* Refuses what the byte patterns alone let through: E0 80 80 decodes to 0, below the 0x800
       that three bytes must reach, and surrogates are not characters. */
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return -1;
    return code;
}

/* Returns the next field or ends the program with a diagnostic, so callers need no error check. */
static unsigned read_field(int kind) {
    unsigned value;
    int skipped = 0, taken = 0;
    /* %n does not count towards the result, so 1 means that a number was read. The first %n comes
       after the white space, which makes taken - skipped the length of the field itself. */
    if (fscanf(dump, " %n%X%n", &skipped, &value, &taken) == 1) {
        if (value == 0xFFFF && kind != 0) {
            misread_kind = kind;
            misread_address = role_address;
            /* If the read ends at byte 20 with skipped 1 and taken 5, the field began at 16. A
               later FFFF replaces an earlier one. */
            misread_offset = ftell(dump) - (taken - skipped);
        }
        return value;
    }
    char role[64];
    role_text(role, sizeof role, kind, role_address);
    unsigned long long line, column;
    fflush(stdout); /* report lines first */
    if (feof(dump)) {
        position(ftell(dump), &line, &column);
        fprintf(stderr, "%s:%llu:%llu: dump ends before the closing field FFFF (expected %s)", path, line, column,
                role);
        /* An FFFF taken as data or a sum may have been the closing field, reached early because a
           field was missing, so its place is a useful hint. */
        if (misread_kind >= 0) {
            role_text(role, sizeof role, misread_kind, misread_address);
            position(misread_offset, &line, &column);
            fprintf(stderr, "; the FFFF at %llu:%llu was read as %s: the fields are out of step before it", line,
                    column, role);
        }
        fprintf(stderr, "\n");
    } else {
        /* fscanf() puts back the character that stopped it, so this is the offset of the offending
           byte. */
        long offset = ftell(dump);
        int c = getc(dump);
        position(offset, &line, &column);
        if (c >= 0x20 && c < 0x7F) {
            fprintf(stderr, "%s:%llu:%llu: expected %s, found '%c'\n", path, line, column, role, c);
        } else {
            fprintf(stderr, "%s:%llu:%llu: expected %s, found byte 0x%02X", path, line, column, role, c);
            /* getc() has already taken the lead byte, which utf8_code_point() needs to read again. */
            fseek(dump, offset, SEEK_SET);
            long code = c >= 0x80 ? utf8_code_point() : -1;
            if (code >= 0)
                fprintf(stderr, " (U+%04lX, the start of a non-ASCII character)", code);
            fprintf(stderr, "\n");
        }
    }
    exit(1);
}

int main(int argc, char** argv) {
    if (argc != 3) {
        printf("Usage:%s offset infile \n", argv[0]);
        return 1;
    }
    int offset = 0;
    /* The argument is hexadecimal: "F0" is 240, which the division by 8 below turns into record 30
       of the block. */
    if (sscanf(argv[1], "%X", (unsigned*)&offset) != 1) {
        fprintf(stderr, "invalid offset '%s': not a hexadecimal number\n", argv[1]);
        return 1;
    }
    path = argv[2];
    dump = fopen(path, "rb");
    if (dump == NULL) {
        perror(path);
        return 1;
    }
    unsigned char head[3];
    size_t head_size = fread(head, 1, 3, dump);
    /* Two bytes are enough to recognise either UTF-16 mark, so this also works for a file too
       short for the UTF-8 one. */
    if (head_size >= 2 && ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF))) {
        fprintf(stderr, "%s:1:1: the dump is UTF-16 text; save it as plain text (ASCII or UTF-8)\n", path);
        return 1;
    }
    text_start = head_size == 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF ? 3 : 0;
    /* Returns the bytes read for the check, except a UTF-8 mark, which fscanf() could not take as
       a field. */
    fseek(dump, text_start, SEEK_SET);
    int line_index = offset / 8;
    unsigned block_sum = 0, address = 0;
    for (;;) {
        address = read_field(0);
        if (address == 0xFFFF)
            break;
        /* Set after the end test, so a failure while reading the next address still has the
           preceding record's address at hand. */
        role_address = address;
        unsigned line_sum = ((address >> 8) & 0xFF) + (address & 0xFF);
        for (int i = 1; i <= 8; ++i) {
            unsigned value = read_field(i);
            /* The line sum began with the two address bytes; the block sum takes the data alone. */
            line_sum += value;
            block_sum += value;
        }
        unsigned check = read_field(9);
        if ((line_sum & 0xFF) != (check & 0xFF))
            printf("%04X::%02X::%02X:NG\n", address, line_sum & 0xFF, check & 0xFF);
        /* Going through unsigned avoids signed overflow when a very large index is counted up. */
        line_index = (int)((unsigned)line_index + 1);
        /* Tests for equality, so an index that starts at 30 reaches its first block sum after two
           records. */
        if (line_index != 32)
            continue;
        unsigned field = read_field(10);
        if ((block_sum & 0xFF) != (field & 0xFF))
            printf("%04X:SUMALL :%02X::%02X:NG\n", address, block_sum & 0xFF, field & 0xFF);
        line_index = 0;
        block_sum = 0;
    }
    /* Mismatches do not change the exit status; reaching the closing field and closing the file
       gives 0. */
    return fclose(dump) == 0 ? 0 : -1;
}
