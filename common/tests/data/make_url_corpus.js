// Writes url_corpus.tsv: web address inputs and how a WHATWG URL parser reads
// them, for the address normaliser's tests. The C++ tests read the committed
// output; nothing runs this script at build or test time.
//
// To regenerate (any Node 20 or later, which has the WHATWG `URL` built in):
//   node engine/tests/data/make_url_corpus.js > engine/tests/data/url_corpus.tsv
//
// Each line is two tab-separated columns. The first is the input as a JSON
// string. The second is the serialised address (href) as a JSON string, or
// the bare word FAIL when the input does not parse as an absolute URL.
'use strict';

const inputs = [];
const add = (...xs) => inputs.push(...xs);

// Schemes, case and default ports.
add('http://example.com', 'https://example.com', 'HTTP://EXAMPLE.COM', 'HtTpS://ExAmPlE.CoM/PaTh',
    'http://example.com/', 'https://example.com/a/b/c', 'http://example.com:80/', 'https://example.com:443/',
    'http://example.com:443/', 'https://example.com:80/', 'http://example.com:8080', 'https://example.com:0/',
    'http://example.com:00080/', 'http://example.com:65535/', 'http://example.com:65536/',
    'http://example.com:-1/', 'http://example.com:8a/', 'http://example.com:/', 'http://example.com:',
    'http://example.com:+80/', 'http://example.com: 80/', 'https://example.com:0443', 'http://example.com:80:80/',
    'ws://example.com:80/', 'wss://example.com:443/', 'ftp://example.com:21/', 'ws://example.com/', 'wss://x/y');

// User names and passwords.
add('http://user@example.com/', 'https://user:pass@example.com/', 'http://:@example.com/', 'http://:pass@example.com/',
    'http://user:@example.com/', 'http://@example.com/', 'http://a@b@example.com/', 'http://a:b:c@example.com/',
    'https://us er:p ss@example.com/', 'http://%75ser@example.com/', 'http://user%40x@example.com/',
    'http://user@/', 'http://user@:80/', 'https://example.com@evil.example/', 'http://ü:ö@example.com/',
    'http://a\\b@example.com/', 'http://[::1]@example.com/', 'http://example.com/@x', 'http://example.com?@x',
    'http://example.com#@x', 'http://u;p@example.com/');

// No scheme, odd schemes and other schemes.
add('example.com', 'www.example.com/path', '//example.com/', '/path/only', '?q', '#f', '', ' ', 'http',
    'http:', 'https:', 'http:/', 'http://', 'https://', 'http:///', 'https:////', 'http://?x', 'http://#x',
    'http://:80', 'https://:443/', 'ftp://example.com/file.txt', 'FTP://Example.COM/', 'ftp://user:pw@h/',
    'file:///etc/passwd', 'file://host/share/x', 'file:C:/x', 'file:///C:/a/../..', 'file://localhost/x',
    'mailto:someone@example.com', 'javascript:alert(1)', 'JavaScript:void(0)', 'data:text/plain,hi',
    'about:blank', 'localhost:8080', 'localhost:8080/path', 'example.com:443', 'c:\\windows\\x',
    'sftp://example.com/x', 'git+ssh://git@example.com/r.git', 'a.b-c+d://x', '1http://x', '+http://x',
    'ht tp://x', 'h\u00e9://x', 'chrome://settings', 'urn:isbn:0451450523', 'foo://Ex%41mple.com/ a',
    'foo://[::1]/', 'foo://[::1/', 'foo:/a/../b', 'foo://h/a/./b/../c', 'foo:a b', 'foo://ex ample/',
    'news:comp.lang', 'tel:+1-555', 'blob:https://example.com/uuid', 'view-source:http://x');

// Slashes and backslashes.
add('http:\\\\example.com\\a\\b', 'https:\\\\example.com', 'http:/example.com/', 'http:example.com/',
    'https:example.com', 'http:////example.com/', 'http:\\/example.com/', 'http:/\\example.com/',
    'http://example.com\\a/b\\c', 'http://example.com/a\\..\\b', 'http://example.com/?a\\b', 'http://example.com/#a\\b',
    'http://example.com\\?x', 'ftp:\\\\h\\p', 'foo:\\\\h\\p');

// Dot segments.
for (const p of ['/a/./b', '/a/../b', '/../a', '/a/b/..', '/a/b/../', '/a/b/.', '/./', '/.', '/..', '/...',
                 '/a/.../b', '/%2e/a', '/%2E/a', '/%2e%2e/a', '/a/%2e%2E/b', '/a/.%2e/b', '/a/%2e./b', '/a/.%2E',
                 '/a/..%2f/b', '/a/b/c/../../d', '/../../../x', '/a//b', '//a//b//', '/a/./../b/./c',
                 '/a/..?q', '/a/.#f', '/.;/a', '/a/..;/b', '/a/. /b', '/a/.\t./b']) {
    add('http://example.com' + p);
}
add('http://example.com.', 'http://example.com..', 'http://example.com./a/..');

// Percent-encoding of path, query and fragment.
for (const p of ['/a b', '/a"b', '/a<b>', '/a`b', '/a{b}', '/a^b', '/a|b', '/a[b]', '/a\'b', '/a#b', '/a?b',
                 '/a%b', '/a%2', '/a%zz', '/a%41', '/a%2F', '/\u00e9', '/\u65e5\u672c', '/\ud83d\ude00',
                 '/a;b=c,d', '/a@b:c', '/a!$&()*+', '/~user', '/a\u0001b', '/a\u007fb', '/a\u0080b',
                 '/a\u00a0b', '/a\ufeffb', '/a%00b', '/\\x', '/a\u2028b']) {
    add('http://example.com' + p);
}
for (const q of ['?a=b c', '?a="b"', '?a=<b>', '?a=`b`', '?a={b}', '?a=^b', '?a=|b', '?a=\'b\'', '?a=#b',
                 '?a=%', '?a=\u00e9', '?a=\u0001', '?a=\u007f', '??', '?', '?a&&b', '?%zz', '?a=[b]']) {
    add('http://example.com/' + q, 'ws://example.com/' + q, 'foo://h/' + q);
}
for (const f of ['#a b', '#a"b', '#a<b>', '#a`b', '#a{b}', '#a^b', '#a|b', '#a#b', '#\u00e9', '#', '#a?b',
                 '#a\u0001b', '#%zz']) {
    add('http://example.com/' + f, 'foo:x' + f);
}

// White space and control characters around and inside.
add(' http://example.com/ ', '\thttp://example.com/\n', '\u0000http://example.com/\u001f', 'ht\ttp://ex\nample.com/a\rb',
    'http://exa\tmple.com/', 'http://example.com/a\tb?c\nd#e\rf', '\u00a0http://example.com/', 'http://example.com/\u00a0',
    'http://ex ample.com/', 'http://example.com /', 'http://example.com/ ', 'http://example.com/a b ');

// Host code points.
for (const h of ['EXAMPLE.com', 'exa_mple.com', 'a..b', '.', '..', '.example.com', 'ex%41mple.com', 'ex%2Emple.com',
                 'ex%00ample.com', 'ex%zzample.com', 'ex%2ample.com', 'ex<ample.com', 'ex>ample.com', 'ex^ample.com',
                 'ex|ample.com', 'ex%ample.com', 'ex*ample.com', 'ex!ample.com', 'ex$ample.com', 'ex&ample.com',
                 'ex\'ample.com', 'ex(ample).com', 'ex+ample.com', 'ex,ample.com', 'ex;ample.com', 'ex=ample.com',
                 'ex"ample.com', 'ex`ample.com', 'ex{ample}.com', 'ex~ample.com', 'ex\u007fample.com',
                 'ex%7Fample.com', 'ex%20ample.com', 'a-.com', '-a.com', 'ab--cd.com', 'a'.repeat(63) + '.com',
                 'a'.repeat(64) + '.com', ('a'.repeat(60) + '.').repeat(5) + 'com', 'localhost', 'LOCALHOST',
                 'x', '1', 'example.com:80@x', 'ex[ample.com', 'ex]ample.com', 'ex/ample', 'ex?ample', 'ex#ample',
                 'ex\\ample', 'ex@ample', 'ex:ample', '%', '%%', '%41']) {
    add('http://' + h + '/', 'foo://' + h + '/');
}

// IPv4 forms.
for (const h of ['127.0.0.1', '0x7f.0.0.1', '0X7F.1', '0177.0.0.1', '017700000001', '2130706433', '0x7f000001',
                 '127.1', '127.0.1', '1.2.3.4.', '1.2.3.4..', '1.2.3.4.5', '256.0.0.1', '1.2.3.256', '1.2.65536',
                 '1.16777216', '4294967295', '4294967296', '0xffffffff', '0x100000000', '0x', '0x.0x.0', '00',
                 '09', '08.1', '1.2.3.09', '1.2.3.08', 'foo.09', 'foo.0x', 'foo.1a', 'foo.0x1g', 'foo.1',
                 'foo.1.', '1.foo', '0..0', '0.0.0.0', '255.255.255.255', '0xff.0xff.0xff.0xff', '1.0x', '1.0xg',
                 '999999999999', '0x7F.0x0.0x0.0x1', '%31%32%37.0.0.1', '127.0.0.1%00', '\uff11\uff12\uff17.0.0.1',
                 '127\u30020\u30020\u30021', '1.2.3.-4', '1e3', '0b101', '+1.2.3.4', '1.2.3.4 ', '12345678901234567890',
                 '0x0000000000000000000000001', '00000000000000000000000001', '1.2.3.4.0x', '192.168.0.257',
                 '4.3.2.1.in-addr.arpa']) {
    add('http://' + h + '/', 'https://' + h + ':8443/p');
}
add('foo://127.0.0.1/', 'foo://0x7f.1/', 'foo://1.2.3.4.5/');

// IPv6 forms.
for (const h of ['::1', '0:0:0:0:0:0:0:1', '::', '1::', '::1:2', '1:0:0:2::3', '1:0:0:0:2:0:0:3', '1:0:0:1:0:0:0:1',
                 '0:0:1:0:0:0:0:0', '2001:db8::', '2001:DB8:0:0:8:800:200C:417A', '1:2:3:4:5:6:7:8', '1:2:3:4:5:6:7::',
                 '::2:3:4:5:6:7:8', '1:2:3:4:5:6:7:8:9', '1:2:3:4:5:6:7', '1::2::3', ':1', '1:', ':::', '1:::2',
                 '::ffff:1.2.3.4', '::FFFF:192.168.1.1', '::1.2.3.4', '1:2:3:4:5:6:1.2.3.4', '1:2:3:4:5:6:7:1.2.3.4',
                 '::1.2.3', '::1.2.3.4.5', '::1.2.3.256', '::01.2.3.4', '::0.0.0.0', '::1.2.3.4x', '::1.2.3.', '::1.',
                 '::ffff:0x7f.1', 'zz::', '12345::', '0001:0002::0003', 'fe80::1%25eth0', 'fe80::1%eth0', '[::1]',
                 '::1 ', ' ::1', '::%31', '\uff1a\uff1a1', 'v1.fe', '1:2:3:4:5:6:7:8:', '::0:0:0:0:0:0:0',
                 '0:0:0:0:0:0:0:0', '1:0::0:1', 'a:b:c:d:e:f:0:0', '0:0:a:b:c:d:e:f']) {
    add('http://[' + h + ']/', 'https://[' + h + ']:443/x');
}
add('http://[::1', 'http://::1]/', 'http://[::1]x/', 'http://[::1]:80/', 'http://[::1]:8080', 'http://a[::1]/',
    'foo://[1:0::0:1]/', 'http://[::1]./');

// International host names.
for (const h of ['b\u00fccher.de', 'B\u00dcCHER.de', 'xn--bcher-kva.de', 'XN--BCHER-KVA.DE', '\uff25\uff38\uff21\uff2d\uff30\uff2c\uff25.com',
                 'example\u3002com', 'example\uff0ecom', 'example\uff61com', 'fa\u00df.de', '\u03c2.gr',
                 '\u65e5\u672c\u8a9e.jp', '\u2603.net', '\ud83d\ude00.example', 'a\u200db.com', 'a\u200cb.com',
                 '\u0645\u062b\u0627\u0644.\u0625\u062e\u062a\u0628\u0627\u0631', 'a\u0645.com',
                 'xn--a.com', 'xn--.com', 'xn--zca.com', 'xn--ls8h.example', 'xn--bcher-kva.xn--p1ai',
                 'caf\u00e9.fr', 'cafe\u0301.fr', '\u0130stanbul.tr', 'ex\u00adample.com', 'ex\u200bample.com',
                 'ex%C3%BCample.com', 'ex%ff.com', '\u0441\u0430\u0439\u0442.\u0440\u0444', 'a.\u00e9', '\u1100.kr',
                 '\u00e9' .repeat(70) + '.com', 'ex\ufe0fample.com', '\u2488.com', '\u2100.com', 'xn--ab--cd.com',
                 'ab\u3002', '\u0669\u0661.com']) {
    add('http://' + h + '/', 'https://' + h + '/p?q');
}

// Lengths around the 2000-character limit of the card checks.
const base = 'https://example.com/';
add(base + 'a'.repeat(2000 - base.length), base + 'a'.repeat(2001 - base.length),
    base + '\u00e9'.repeat(600), 'https://example.com/' + 'b'.repeat(3000));

// Combinations of the pieces above.
const schemes = ['http', 'HTTPS', 'ws', 'ftp', 'file', 'mailto', 'x-y'];
const rests = ['//Host.Example:80/A%2e/./b/../c?d e#f g', '//h\u00e9.example/', '//u:p@h/', '//[::FFFF:7f00:1]/',
               '//0x7f.1:443/', '\\\\h\\p', '/h/p', 'h/p', '//h:21/', '//h:443'];
for (const s of schemes) for (const r of rests) add(s + ':' + r);

const seen = new Set();
const lines = [];
for (const input of inputs) {
    if (seen.has(input)) continue;
    seen.add(input);
    let out = 'FAIL';
    try {
        out = JSON.stringify(new URL(input).href);
    } catch (e) {
        out = 'FAIL';
    }
    lines.push(JSON.stringify(input) + '\t' + out);
}
process.stdout.write(lines.join('\n') + '\n');
