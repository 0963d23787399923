#!/usr/bin/env bash
# Writes the fuzz targets' seed corpora, drawn from the unit tests' cases.
# Each seed is printf %b text. Run again after editing; the files are kept in git.
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p corpus && cd corpus

seed() {  # seed <target> <name> <printf %b bytes>
  mkdir -p "$1"
  printf '%b' "$3" > "$1/$2"
}

# Word list: the first byte is the most the source hands over per read
# (\x00 one byte at a time, \xff 256); the rest is the file.
w=word_list
seed $w crlf            '\x03cat\r\ndog\r\n'
seed $w cr_only         '\xffcat\rdog'
seed $w lf_only         '\x01cat\ndog\n'
seed $w lf_then_cr      '\x02cat\n\rdog\r\n'
seed $w empty_line      '\x04cat\r\r\ndog'
seed $w commas          '\x05a, b,c\r\na,\r\nb'
seed $w quoted          '\x03"a, b"\r\n"x\r\ny"\r\n"ab"cd'
seed $w blanks_tabs     '\x07  cat  \r\n\tcat\t\r\nab"cd\r\n  "q" r'
seed $w nul             '\x00ca\x00t,"d\x00g"'
seed $w ctrl_z          '\x06cat\r\n\x1adog'
seed $w empty           '\xff'
seed $w trailing_blanks '\x01cat\r\n   '
seed $w utf8            '\x02\xef\xbb\xbfcaf\xc3\xa9\r\n\xe2\x95\x94\xe2\x95\x90\r\n'
seed $w latin1          '\x03caf\xe9\r\nna\xefve'
seed $w utf16le         '\x02\xff\xfec\x00a\x00t\x00\r\x00\n\x00\xe9\x00\x3d\xd8\x00\xde'
seed $w utf16be         '\x03\xfe\xff\x00c\x00,\xd8\x00\x00a'
seed $w unclosed_quote  '\x08"open\r\nstill'
seed $w many_words      "\\x10$(printf 'w%d,' $(seq 1 310))"
# Just over the longest word, for the out-of-string-space path.
seed $w long_word       "\\xff$(head -c 32768 /dev/zero | tr '\0' 'a')"

# Numeric value: the text itself.
n=numeric_value
i=0
for text in '3' '3 S' 'S3' '5S' '1 0' '- 2.5' '5E' '1,5' '&H10' '' ' \t\n\r7' '1.5.5' \
            '1 E + 2' '1E-400' '0E99999999999999' '1.7976931348623157E308' \
            '123456789012345678901234' '0.0000000000000000000001234' '3%' '-32768%' \
            '2.5 !' '70000&' '5#%' '&HFFFF' '&H80000000' '&h1f' '&O17' '&17' '&8' '&H' \
            '&H1 0' '&HFFFFFFFF&' '1E400' '-1D309' '&H100000000' '2.5%' '32768%' '%' \
            '- %' '2147483648&' '&H10000%' '1E39'; do
  seed $n "text_$((i++))" "$text"
done

# Notation: each line is one play call, the state carried over.
t=notation
seed $t cue             't144o2\nceg>c'
seed $t jingle          't254o2l4e.d8cded#ecMSdddd1d<g#a>d2.e2c1.'
seed $t jingle_twice    't254o2l4e.d8cded#ecMSdddd1d<g#a>d2.e2c1.\nt254o2l4e.d8cded#ecMSdddd1d<g#a>d2.e2c1.'
seed $t sharps_flats    'c#d-e-f+g#a-b-'
seed $t octave_ends     'o0<<c o6>>b'
seed $t ranges          'o0o6l1l64t32t255n0n84p0p64c64'
seed $t note_number     'n40;8n0'
seed $t dots            't120l4c c. c.. c...p4..'
seed $t shortest        't255l64cML c MS c'
seed $t longest         't32l1c'
seed $t case_blanks     'c D\nT 1 2 0\nm s'
seed $t semicolons      'O;C;P4;'
seed $t five_digits     'T00120  '
seed $t background      'MBt32l1cdefgab\nMFc'
seed $t full_queue      't32l64ccccccccccccccccccccccccccccccccccccccccccccccccccccc'
seed $t bad_sharp       'b#'
seed $t bad_char        'c,d'
seed $t sign_at_end     't-'
seed $t bad_mode        'MN;'
seed $t too_long        'c65'

# Write text: a setup byte (bit 0 redirected, bit 1 no display, the rest the
# row count), then operations: 0 write (length, bytes, line end), 1 place
# (which, row, column), 2 width, 3 colours, 4 clear, 5 one control character.
s=write_text
seed $s card            '\x00\x02\x00\x03\x0e\x01\x04\x01\x03\x0a\x0f\x00\x05\xc9\xcd\xcd\xcd\xbb\x00'
seed $s wrap            '\x00\x02\x00\x01\x03\x01\x27\x00\x05abcde\x00\x00\x01x\x01'
seed $s controls        '\x00\x02\x00\x00\x10\x07\x08\x09\x0a\x0b\x0d\x1c\x1d\x1e\x1f\x7f\x0c ab\t\x00'
seed $s scroll          '\x00\x00\x05AAAAA\x01\x00\x05BBBBB\x01\x00\x05CCCCC\x01\x01\x03\x19\x28\x00\x01Z\x01'
seed $s redirected      '\x01\x02\x00\x00\x06ab\x1ccd\r\x01\x05\x1d\x00\x03x\ty\x01'
seed $s no_display      '\x02\x02\x01\x00\x04\x07\x07\x07\x07\x00'
seed $s two_rows        '\x04\x00\x03abc\x01\x01\x03\x02\x05\x00\x02\x1f\x1e\x00'
seed $s long_string     '\x00\x02\x00\x00\xa1abc\x00'
seed $s last_row        '\x00\x02\x00\x01\x03\x19\x01\x00\x03xyz\x01\x05\x1c\x05\x1d'

# Key decoder: each read is a byte (low six bits the milliseconds since the
# read before, top two the length less one) and its bytes.
k=key_decoder
seed $k letter      '\x00x'
seed $k esc_alone   '\x00\x1b'
seed $k esc_apart   '\x00\x1b\x3f\x1b'
seed $k alt_x       '\x40\x1bx'
seed $k csi_up      '\x80\x1b[A'
seed $k csi_split   '\x40\x1b[\x05A'
seed $k ctrl_up     '\xc0\x1b[1;\xc05A\x1b\x1b'
seed $k ss3_keypad  '\x80\x1bOq\x80\x1bOk'
seed $k tilde       '\xc0\x1b[15\x40;2~'
seed $k linux_f3    '\xc0\x1b[[C'
seed $k utf8        '\x40\xc3\xa9\x80\xe2\x95\x94'
seed $k broken_utf8 '\x40\xc3x\x40\xffx\x40\x80+'
seed $k cut_csi     '\xc0\x1b[1;\x3fx'
seed $k x10_mouse   '\xc0\x1b[M \x80+!x'
seed $k osc_colour  '\xc0\x1b]11\xc0;rgb\xc0:0/0\xc0/0\x1b\\x'
seed $k osc_bel     '\xc0\x1b]10\xc0;rgb\x80:0\a'
seed $k dcs_reply   '\xc0\x1bP1$\xc0r0m\x1b\x40\\x'
seed $k esc_run     '\xc0\x1b\x1b\x1b\x1b\xc0\x1b\x1b\x1b\x1b\xc0\x1b\x1b[A'
