// Base64 of UTF-8 text with the standard alphabet and "=" padding; the host
// encodes names and avatars this way when they hold characters that would
// break its own templates.
(function (w) {
    'use strict';

    var keys = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=';

    function utf8Encode(text) {
        var s = String(text).replace(/\r\n/g, '\n');
        var out = '';
        for (var n = 0; n < s.length; n += 1) {
            var c = s.charCodeAt(n);
            if (c < 128) {
                out += String.fromCharCode(c);
            } else if (c < 2048) {
                out += String.fromCharCode((c >> 6) | 192, (c & 63) | 128);
            } else {
                out += String.fromCharCode((c >> 12) | 224, ((c >> 6) & 63) | 128, (c & 63) | 128);
            }
        }
        return out;
    }

    function utf8Decode(bytes) {
        var out = '';
        var i = 0;
        while (i < bytes.length) {
            var c = bytes.charCodeAt(i);
            if (c < 128) {
                out += String.fromCharCode(c);
                i += 1;
            } else if (c > 191 && c < 224) {
                out += String.fromCharCode(((c & 31) << 6) | (bytes.charCodeAt(i + 1) & 63));
                i += 2;
            } else {
                out += String.fromCharCode(((c & 15) << 12) | ((bytes.charCodeAt(i + 1) & 63) << 6)
                                           | (bytes.charCodeAt(i + 2) & 63));
                i += 3;
            }
        }
        return out;
    }

    function Base64() {
        this.encode = function (text) {
            var input = utf8Encode(text);
            var out = '';
            var i = 0;
            while (i < input.length) {
                var c1 = input.charCodeAt(i++);
                var c2 = input.charCodeAt(i++);
                var c3 = input.charCodeAt(i++);
                var e1 = c1 >> 2;
                var e2 = ((c1 & 3) << 4) | (c2 >> 4);
                var e3 = ((c2 & 15) << 2) | (c3 >> 6);
                var e4 = c3 & 63;
                if (isNaN(c2)) {
                    e3 = e4 = 64;
                } else if (isNaN(c3)) {
                    e4 = 64;
                }
                out += keys.charAt(e1) + keys.charAt(e2) + keys.charAt(e3) + keys.charAt(e4);
            }
            return out;
        };

        this.decode = function (text) {
            var input = String(text).replace(/[^A-Za-z0-9+/=]/g, '');
            var out = '';
            var i = 0;
            while (i < input.length) {
                var e1 = keys.indexOf(input.charAt(i++));
                var e2 = keys.indexOf(input.charAt(i++));
                var e3 = keys.indexOf(input.charAt(i++));
                var e4 = keys.indexOf(input.charAt(i++));
                out += String.fromCharCode((e1 << 2) | (e2 >> 4));
                if (e3 !== 64 && e3 >= 0) {
                    out += String.fromCharCode(((e2 & 15) << 4) | (e3 >> 2));
                }
                if (e4 !== 64 && e4 >= 0) {
                    out += String.fromCharCode(((e3 & 3) << 6) | e4);
                }
            }
            return utf8Decode(out);
        };
    }

    w.Base64 = Base64;
}(window));
