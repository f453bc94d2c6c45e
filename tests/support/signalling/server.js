'use strict';
// A local socket.io 2.x signalling server for the client's tests.
//
// Listens on 127.0.0.1 with a free port, namespace "/control". A test drives it
// through JSON lines on standard input ({"id": n, "cmd": ...}) and reads one
// JSON line per happening on standard output: what every client emitted, every
// acknowledgement and event the server sent, connections, and "done" for each
// command. The first line is {"type":"listening","port":p}.
//
// Every relayed "stream" and "netstate" message carries "sender": {userid,
// role} of the sending connection's join (a deployment's server knows them
// from the authenticated login), written over anything the sender put there.
//
// Options: --ping-interval <ms> --ping-timeout <ms> (Engine.IO heartbeat).

const http = require('http');
const readline = require('readline');
const socketio = require('socket.io');

function option(name, fallback) {
    const at = process.argv.indexOf(name);
    return at > 0 && at + 1 < process.argv.length ? Number(process.argv[at + 1]) : fallback;
}

const httpServer = http.createServer();
const io = socketio(httpServer, {
    // The tests' chat page loads its client from here.
    serveClient: true,
    pingInterval: option('--ping-interval', 25000),
    pingTimeout: option('--ping-timeout', 5000),
});
const control = io.of('/control');

function out(record) {
    record.time = Date.now();
    process.stdout.write(JSON.stringify(record) + '\n');
}

// ---- state -----------------------------------------------------------------

// userid -> { room, username, role, avatar, received: [{seq, msg}], joinedOnce }
const users = new Map();
// roomid -> { history: [saved messages], members: Set of userids }
const rooms = new Map();
// uuid -> global sequence number of the relayed message
const uuidSeq = new Map();
let seq = 0;
let virtualIndex = 0;

// Test hooks.
const hooks = {
    refuseAuth: [],   // {count, userid?, onReconnect?}
    joinAcks: [],     // {code, delayMs, never}, used in order, one per join
    streamAcks: [],   // {index, userid?, mode: "withhold"|"fail", times}
    history: null,    // {code, list} answers every history request
    caches: [],       // {code, cached: [...], live: [...]}, one per cache request
    members: [],      // list of replies per request, used in order
    timeOffsetMs: 0,  // added to the server time of join acknowledgements
};

function room(roomid) {
    if (!rooms.has(roomid)) {
        rooms.set(roomid, { history: [], members: new Set() });
    }
    return rooms.get(roomid);
}

function user(userid) {
    if (!users.has(userid)) {
        users.set(userid, { room: '', username: '', role: '', avatar: '', received: [], joinedOnce: false });
    }
    return users.get(userid);
}

function socketsOf(userid) {
    return Object.values(control.connected).filter((s) => s.userid === userid);
}

function onlineCount(roomid) {
    const ids = new Set();
    for (const s of Object.values(control.connected)) {
        if (s.joinedRoom === roomid) ids.add(s.userid);
    }
    return ids.size;
}

function emitTo(socket, name, payload) {
    out({ type: 'emit', name, payload, userid: socket.userid || '', socket: socket.id });
    socket.emit(name, payload);
}

function ack(socket, name, fn, payload) {
    out({ type: 'ack', name, payload, userid: socket.userid || '', socket: socket.id });
    if (typeof fn === 'function') fn(payload);
}

// The sender as this server knows it from the sender's own join, written over
// whatever the message claims: receivers decide by it who may command what.
function stamp(msg, userid, role) {
    msg.sender = { userid: String(userid), role: String(role) };
    return msg;
}

// Delivers an ordered message of fromUser to the room: to its target when one
// is named, otherwise to every member but the sender. Every receiving member
// keeps it for a later cache request, whether it is online now or not.
function relayStream(fromUser, roomid, msg) {
    msg.unixtime = String(Date.now());
    seq += 1;
    if (msg.uuid) uuidSeq.set(msg.uuid, seq);
    const r = room(roomid);
    if (msg.save === '1' || msg.save === 1) r.history.push(msg);
    const receivers = msg.targetid ? [msg.targetid] : [...r.members].filter((id) => id !== fromUser);
    for (const id of receivers) {
        user(id).received.push({ seq, msg });
        for (const s of socketsOf(id)) {
            if (s.joinedRoom === roomid) emitTo(s, 'stream', msg);
        }
    }
}

function relayOthers(socket, name, payload) {
    const targetid = payload && payload.targetid;
    for (const s of Object.values(control.connected)) {
        if (s === socket || s.joinedRoom !== socket.joinedRoom) continue;
        if (targetid ? s.userid === targetid : s.userid !== socket.userid) emitTo(s, name, payload);
    }
}

function broadcast(roomid, exceptUser, name, payload) {
    for (const s of Object.values(control.connected)) {
        if (s.joinedRoom === roomid && s.userid !== exceptUser) emitTo(s, name, payload);
    }
}

function takeStreamHook(userid, index) {
    const at = hooks.streamAcks.findIndex((h) => h.index === index && (!h.userid || h.userid === userid) && h.times > 0);
    if (at < 0) return null;
    const hook = hooks.streamAcks[at];
    hook.times -= 1;
    return hook.mode;
}

function takeAuthRefusal(userid) {
    const known = users.has(userid) && users.get(userid).joinedOnce;
    const at = hooks.refuseAuth.findIndex((h) => h.count > 0 && (!h.userid || h.userid === userid)
        && (!h.onReconnect || known));
    if (at < 0) return false;
    hooks.refuseAuth[at].count -= 1;
    return true;
}

// ---- the namespace ---------------------------------------------------------

control.on('connection', (socket) => {
    out({ type: 'connection', socket: socket.id });

    const record = (name, payload) => out({ type: 'event', name, payload, userid: socket.userid || '', socket: socket.id });

    socket.on('authenticate', (p) => {
        record('authenticate', p);
        const userid = p && p.userid ? String(p.userid) : '';
        if (!userid || !(p.token || p.code) || takeAuthRefusal(userid)) {
            emitTo(socket, 'unauthenticated', { message: 'refused' });
            return;
        }
        socket.userid = userid;
        socket.roomid = String(p.room || '');
        socket.authenticated = true;
        emitTo(socket, 'authenticated', {});
    });

    socket.on('join_room', (p, fn) => {
        record('join_room', p);
        if (!socket.authenticated) {
            ack(socket, 'join_room', fn, { code: 401, data: {} });
            return;
        }
        const hook = hooks.joinAcks.length ? hooks.joinAcks.shift() : { code: 0, delayMs: 0, never: false };
        if (hook.never) return;
        const answer = () => {
            if (!socket.connected) return;
            if (hook.code !== 0) {
                ack(socket, 'join_room', fn, { code: hook.code, data: {} });
                return;
            }
            const roomid = String(p.room || socket.roomid);
            const u = user(socket.userid);
            Object.assign(u, { room: roomid, username: p.username || '', role: String(p.role || ''), avatar: p.avatar || '' });
            u.joinedOnce = true;
            room(roomid).members.add(socket.userid);
            socket.joinedRoom = roomid;
            socket.role = String(p.role || '');
            const count = onlineCount(roomid);
            const notice = { userid: socket.userid, username: p.username || '', role: socket.role, avatar: p.avatar || '', device: p.device, onlinecounts: count };
            broadcast(roomid, socket.userid, 'join_room', notice);
            ack(socket, 'join_room', fn, { code: 0, data: { unixtime: Date.now() + hooks.timeOffsetMs, onlinecounts: count } });
        };
        if (hook.delayMs > 0) setTimeout(answer, hook.delayMs); else answer();
    });

    socket.on('stream', (p, fn) => {
        record('stream', p);
        if (!socket.joinedRoom || !p) return;
        const mode = takeStreamHook(socket.userid, p.index);
        if (mode === 'fail') {
            ack(socket, 'stream', fn, { code: 1, data: {} });
            return;
        }
        relayStream(socket.userid, socket.joinedRoom, stamp(Object.assign({}, p), socket.userid, socket.role));
        if (mode !== 'withhold') ack(socket, 'stream', fn, { code: 0, data: {} });
    });

    socket.on('netstate', (p, fn) => {
        record('netstate', p);
        if (socket.joinedRoom && p) {
            relayOthers(socket, 'netstate', stamp({ mtype: p.mtype, message: p.message, targetid: p.targetid },
                                                  socket.userid, socket.role));
        }
        ack(socket, 'netstate', fn, { code: 0 });
    });

    socket.on('award_new', (p, fn) => {
        record('award_new', p);
        let message = p ? p.message : undefined;
        try { message = JSON.parse(message); } catch (e) { /* left as text */ }
        // The award is the server's own notice to the whole room: the
        // rewarding teacher's client reads its students' counts from it too.
        if (socket.joinedRoom) broadcast(socket.joinedRoom, null, 'award', { message });
        ack(socket, 'award_new', fn, { code: 0 });
    });

    socket.on('history_message', (p, fn) => {
        record('history_message', p);
        const scripted = hooks.history;
        const list = scripted ? scripted.list : (socket.joinedRoom ? room(socket.joinedRoom).history : []);
        ack(socket, 'history_message', fn, { code: scripted ? scripted.code : 0, data: { history_list: list } });
    });

    socket.on('cache_message', (p, fn) => {
        record('cache_message', p);
        const scripted = hooks.caches.length ? hooks.caches.shift() : null;
        if (scripted) {
            for (const m of scripted.cached || []) emitTo(socket, 'stream', Object.assign({ cache: 1 }, m));
            for (const m of scripted.live || []) emitTo(socket, 'stream', m);
            ack(socket, 'cache_message', fn, { code: scripted.code, data: {} });
            return;
        }
        const u = user(socket.userid);
        const after = p && p.uuid && uuidSeq.has(p.uuid) ? uuidSeq.get(p.uuid) : 0;
        const missed = u.received.filter((r) => r.seq > after);
        for (const r of missed) emitTo(socket, 'stream', Object.assign({}, r.msg, { cache: 1 }));
        ack(socket, 'cache_message', fn, { code: 0, data: { count: missed.length } });
    });

    socket.on('members', (p, fn) => {
        record('members', p);
        const scripted = hooks.members.length ? hooks.members.shift() : null;
        ack(socket, 'members', fn, { code: 0 });
        if (scripted) {
            for (const reply of scripted) emitTo(socket, 'members', reply);
            return;
        }
        const from = p && Number.isInteger(p.from) ? p.from : 0;
        const to = p && Number.isInteger(p.to) ? p.to : 50;
        const students = Object.values(control.connected)
            .filter((s) => s.joinedRoom === socket.joinedRoom && s.role === '2')
            .map((s) => JSON.stringify({ uid: s.userid, username: user(s.userid).username, avatar: user(s.userid).avatar }));
        emitTo(socket, 'members', { code: 0, from, to, onlinestudents: students.length, data: students.slice(from, to), unspeakList: '' });
    });

    socket.on('listeners', (p, fn) => {
        record('listeners', p);
        ack(socket, 'listeners', fn, { code: 0 });
        emitTo(socket, 'listeners', { code: 0, data: [] });
    });

    socket.on('leave_room', (p, fn) => {
        record('leave_room', p);
        const roomid = socket.joinedRoom;
        if (roomid) {
            room(roomid).members.delete(socket.userid);
            socket.joinedRoom = '';
            const u = user(socket.userid);
            broadcast(roomid, socket.userid, 'leave_room', { unixtime: String(Date.now()), userid: socket.userid, username: u.username, role: u.role, onlinecounts: onlineCount(roomid) });
        }
        ack(socket, 'leave_room', fn, { code: 0 });
    });

    // A chat line of the room's chat page, for the room's other chat pages.
    socket.on('chat', (p, fn) => {
        record('chat', p);
        if (socket.joinedRoom && p) relayOthers(socket, 'chat', { userid: socket.userid, username: p.username || '', text: String(p.text || '') });
        ack(socket, 'chat', fn, { code: 0 });
    });

    for (const name of ['common']) {
        socket.on(name, (p, fn) => { record(name, p); ack(socket, name, fn, { code: 0 }); });
    }

    socket.on('disconnect', (reason) => {
        out({ type: 'disconnect', socket: socket.id, userid: socket.userid || '', reason });
        const roomid = socket.joinedRoom;
        if (roomid) {
            socket.joinedRoom = '';
            broadcast(roomid, socket.userid, 'offline', { userid: socket.userid, role: socket.role, onlinecounts: onlineCount(roomid) });
        }
    });
});

// ---- commands from the test ------------------------------------------------

const commands = {
    refuseAuth: (c) => hooks.refuseAuth.push({ count: c.count || 1, userid: c.userid || '', onReconnect: !!c.onReconnect }),
    joinAck: (c) => {
        for (let i = 0; i < (c.count || 1); i += 1) hooks.joinAcks.push({ code: c.code || 0, delayMs: c.delayMs || 0, never: !!c.never });
    },
    streamAck: (c) => hooks.streamAcks.push({ index: c.index, userid: c.userid || '', mode: c.mode, times: c.times || 1 }),
    timeOffset: (c) => { hooks.timeOffsetMs = c.ms || 0; },
    // The transport drops: the client's library reconnects by itself.
    closeTransport: (c) => socketsOf(c.userid).forEach((s) => s.conn.close()),
    // The namespace is closed by the server: the client does not come back.
    disconnect: (c) => socketsOf(c.userid).forEach((s) => s.disconnect(true)),
    push: (c) => {
        let targets = Object.values(control.connected);
        if (c.userid) targets = targets.filter((s) => s.userid === c.userid);
        else if (c.room) targets = targets.filter((s) => s.joinedRoom === c.room);
        targets.forEach((s) => emitTo(s, c.event, c.payload));
    },
    // A member that is not connected (another client) sends an ordered message.
    send: (c) => {
        const from = c.from || {};
        virtualIndex += 1;
        const msg = Object.assign({
            index: virtualIndex,
            uuid: `${from.userid}_${from.role}_${virtualIndex}_${Date.now()}`,
            mtype: 'stream', targetid: '', message: '', save: '0', trace_id: 'server',
        }, c.msg || {});
        if (!c.unstamped) stamp(msg, from.userid || '', from.role || '');
        relayStream(String(from.userid || ''), String(c.room || ''), msg);
        return { uuid: msg.uuid };
    },
    history: (c) => { hooks.history = c.reset ? null : { code: c.code || 0, list: c.list || [] }; },
    cache: (c) => hooks.caches.push({ code: c.code || 0, cached: c.cached || [], live: c.live || [] }),
    members: (c) => hooks.members.push(c.replies || []),
    forgetUser: (c) => { users.delete(c.userid); },
};

readline.createInterface({ input: process.stdin }).on('line', (line) => {
    let c;
    try {
        c = JSON.parse(line);
    } catch (e) {
        out({ type: 'error', message: 'bad command line', line });
        return;
    }
    const handler = commands[c.cmd];
    if (!handler) {
        out({ type: 'error', message: 'unknown command', id: c.id, cmd: c.cmd });
        out({ type: 'done', id: c.id, ok: false });
        return;
    }
    const result = handler(c) || {};
    out(Object.assign({ type: 'done', id: c.id, ok: true }, typeof result === 'object' ? result : {}));
}).on('close', () => process.exit(0));

httpServer.listen(0, '127.0.0.1', () => out({ type: 'listening', port: httpServer.address().port }));
