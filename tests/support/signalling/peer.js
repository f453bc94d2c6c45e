'use strict';
// Another member of the class room for the client's tests: a socket.io 2.x
// client driven over JSON lines like server.js. Commands on standard input:
//   {"id":n,"cmd":"connect","url":"http://127.0.0.1:p/control"}
//   {"id":n,"cmd":"emit","name":"authenticate","payload":{...}}  (answer recorded as "ack")
//   {"id":n,"cmd":"close"}
// Standard output: {"type":"connect"}, {"type":"recv","name":..,"payload":..},
// {"type":"ack","name":..,"payload":..}, {"type":"disconnect","reason":..},
// {"type":"done","id":n}.

const readline = require('readline');
const io = require('socket.io-client');

let socket = null;

function out(record) {
    record.time = Date.now();
    process.stdout.write(JSON.stringify(record) + '\n');
}

const commands = {
    connect: (c) => {
        socket = io(c.url, { transports: ['websocket'], forceNew: true, reconnection: !!c.reconnection });
        socket.on('connect', () => out({ type: 'connect' }));
        socket.on('disconnect', (reason) => out({ type: 'disconnect', reason }));
        const onevent = socket.onevent;
        socket.onevent = function (packet) {
            const args = packet.data || [];
            out({ type: 'recv', name: args[0], payload: args[1] });
            onevent.call(this, packet);
        };
    },
    emit: (c) => {
        if (!socket) return;
        socket.emit(c.name, c.payload, (answer) => out({ type: 'ack', name: c.name, payload: answer }));
    },
    // count "stream" messages from payload, "{i}" in its message and uuid
    // replaced by the message's number, rate a second in 10 ms batches; the
    // server's acknowledgements are counted, not recorded; "flooded" at the end.
    flood: (c) => {
        if (!socket) return;
        const perBatch = Math.max(1, Math.round((c.rate || 1000) / 100));
        let sent = 0;
        let acked = 0;
        const batch = () => {
            for (let k = 0; k < perBatch && sent < c.count; k += 1, sent += 1) {
                const i = String(sent);
                const msg = Object.assign({}, c.payload, { index: sent });
                msg.message = String(c.payload.message || '').split('{i}').join(i);
                msg.uuid = String(c.payload.uuid || 'flood-{i}').split('{i}').join(i);
                socket.emit('stream', msg, () => {
                    acked += 1;
                    if (acked === c.count) out({ type: 'flooded', count: acked });
                });
            }
            if (sent < c.count) setTimeout(batch, 10);
        };
        batch();
    },
    close: () => {
        if (socket) socket.close();
        socket = null;
    },
};

readline.createInterface({ input: process.stdin }).on('line', (line) => {
    let c;
    try {
        c = JSON.parse(line);
    } catch (e) {
        out({ type: 'error', message: 'bad command line' });
        return;
    }
    const handler = commands[c.cmd];
    if (handler) handler(c);
    out({ type: 'done', id: c.id, ok: !!handler });
}).on('close', () => process.exit(0));

out({ type: 'ready' });
