'use strict';
// A local socket.io 2.x signalling server for the client's tests and the demo.
//
// Listens on 127.0.0.1 with a free port, namespace "/control". A test drives it
// through JSON lines on standard input ({"id": n, "cmd": ...}) and reads one
// JSON line per happening on standard output: what every client emitted, every
// acknowledgement and event the server sent, connections, refusals, a
// connection's departure from its room and "done" for each command. The
// first line is {"type":"listening","port":p}.
//
// Who a member is comes from the business server that issued its token,
// never from what the member claims. On "authenticate" {userid, token or
// code, room} the server posts userid, token (or code) and room as a form to
// the identity service of that business server (--verify-url, or the
// "verifier" command) and believes its answer only:
// {"status": 1, "data": {"userid": <the same id>, "role": "1" teacher, "2"
// student, "3" assistant or "4" parent (or the role's name)}}. Anything else
// (another status, another id, no answer within 5 s, no identity service
// configured) refuses the member. The answer vouches for the member in that
// room only, so a connection joins the room it authenticated for and no
// other: a class room, or the chat pages' "chat:<room>", which they
// authenticate for (the identity service decides whom it lets into which).
// Refused as well are a join of another room (or of none), a second
// connection that claims an id another connection has joined a room under
// with another token, a join that claims another role than the answer's (the
// chat pages' "chat" joins of "chat:" rooms name no role), and a second
// "authenticate" of one connection under another id. A refused member gets
// "unauthenticated", its join is answered with code 401, and nothing it sends
// reaches anybody. A targeted message reaches its target only when that is a
// member of the sender's room.
//
// A member may hold several connections in a room: a teacher on two devices,
// or a client back after a network drop before the server noticed its old
// socket. The member is in the room while any of them is: the room hears
// "offline" or "leave_room" of it, and a "leave_room" takes it out of the
// room, only when its last connection there goes; a "leave_room" takes out
// only the connection that sent it. What the room's members send reaches
// every connection of each other member in the room.
//
// Every relayed "stream" and "netstate" message, and the room's "award"
// notice, carries "sender": {userid, role} of the sending connection as the
// identity service named it, written over anything the sender put there.
// A relayed chat page's "chat" line carries its sender's id, the name its
// connection joined the room with and "joinedAt", when the member first
// joined that room (ms since 1970), likewise written over what it claims.
// Only a teacher's "award_new" becomes the room's "award" notice; a
// student's is answered with code 403 and reaches nobody.
//
// Options: --ping-interval <ms> --ping-timeout <ms> (Engine.IO heartbeat),
// --verify-url <url> (the identity service).

const http = require('http');
const querystring = require('querystring');
const readline = require('readline');
const socketio = require('socket.io');

function textOption(name, fallback) {
    const at = process.argv.indexOf(name);
    return at > 0 && at + 1 < process.argv.length ? process.argv[at + 1] : fallback;
}

function option(name, fallback) {
    return Number(textOption(name, fallback));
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

// userid -> { room, username, role, avatar, received: [{seq, msg, roomid}], joinedOnce }
const users = new Map();
// roomid -> { history: [saved messages], members: Set of userids,
//             firstJoined: Map userid -> ms of the member's first join there }
const rooms = new Map();
// uuid -> global sequence number of the relayed message
const uuidSeq = new Map();
let seq = 0;
let virtualIndex = 0;
// The business server's identity service that every authentication is
// verified with; none refuses every member.
let verifyUrl = textOption('--verify-url', '');
const verifyTimeoutMs = 5000;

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
        rooms.set(roomid, { history: [], members: new Set(), firstJoined: new Map() });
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

// The member's connections that have joined the room.
function connectionsIn(roomid, userid) {
    return Object.values(control.connected).filter((s) => s.joinedRoom === roomid && s.userid === userid);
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
// is named and is a member of the room, otherwise to every member but the
// sender. Every receiving member keeps it for a later cache request in that
// room, whether it is online now or not.
function relayStream(fromUser, roomid, msg) {
    msg.unixtime = String(Date.now());
    seq += 1;
    if (msg.uuid) uuidSeq.set(msg.uuid, seq);
    const r = room(roomid);
    if (msg.save === '1' || msg.save === 1) r.history.push(msg);
    const receivers = msg.targetid ? [String(msg.targetid)].filter((id) => r.members.has(id))
        : [...r.members].filter((id) => id !== fromUser);
    for (const id of receivers) {
        user(id).received.push({ seq, msg, roomid });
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

// ---- identities --------------------------------------------------------------

const roleNumbers = { teacher: '1', student: '2', assistant: '3', parent: '4' };

// A role as the signalling messages carry it ("1" to "4"), from its number or
// its name; empty for anything else.
function roleNumber(role) {
    const text = String(role === undefined || role === null ? '' : role).trim().toLowerCase();
    if (/^[1-4]$/.test(text)) return text;
    return roleNumbers[text] || '';
}

// Asks the identity service who holds the credential; done(role) with the
// role the service gave the user, or done('') when it did not vouch for it.
function verifyIdentity(userid, credential, room, done) {
    if (!verifyUrl) {
        out({ type: 'error', message: 'no identity service: every member is refused' });
        done('');
        return;
    }
    let finished = false;
    const finish = (role) => {
        if (!finished) {
            finished = true;
            done(role);
        }
    };
    const form = Object.assign({ userid, room }, credential);
    const body = querystring.stringify(form);
    let request;
    try {
        request = http.request(verifyUrl, {
            method: 'POST',
            headers: { 'Content-Type': 'application/x-www-form-urlencoded', 'Content-Length': Buffer.byteLength(body) },
            timeout: verifyTimeoutMs,
        }, (response) => {
            const chunks = [];
            let size = 0;
            response.on('data', (chunk) => {
                size += chunk.length;
                // An identity answer is a few dozen bytes.
                if (size > 64 * 1024) {
                    request.destroy();
                    finish('');
                    return;
                }
                chunks.push(chunk);
            });
            response.on('end', () => {
                let answer = null;
                try { answer = JSON.parse(Buffer.concat(chunks).toString('utf8')); } catch (e) { /* refused below */ }
                const data = answer && typeof answer === 'object' ? answer.data : null;
                const vouched = response.statusCode === 200 && answer && Number(answer.status) === 1 && data
                    && typeof data === 'object' && String(data.userid) === userid;
                finish(vouched ? roleNumber(data.role) : '');
            });
            response.on('error', () => finish(''));
        });
    } catch (e) {
        out({ type: 'error', message: 'unusable identity service address', url: verifyUrl });
        finish('');
        return;
    }
    request.on('timeout', () => request.destroy());
    request.on('error', () => finish(''));
    request.end(body);
}

// The credential a member authenticated with, as the identity service takes it.
function credentialOf(p) {
    if (p && p.token) return { token: String(p.token) };
    if (p && p.code) return { code: String(p.code) };
    return null;
}

// The secret of a credential: a page sends its token with or without the
// "Bearer " of an HTTP header, and a chat page sends a code as its token.
function secretOf(credential) {
    const text = credential ? String(credential.token || credential.code || '') : '';
    return text.replace(/^Bearer /i, '');
}

function sameCredential(a, b) {
    return secretOf(a) !== '' && secretOf(a) === secretOf(b);
}

// Another connection that has joined a room under the id with another credential.
function heldWithAnotherCredential(socket, userid, credential) {
    return Object.values(control.connected).some((s) => s !== socket && s.authenticated && s.joinedRoom
        && s.userid === userid && !sameCredential(s.credential, credential));
}

// Refuses the connection for good: it is told, leaves any room it was in, and
// nothing it sends afterwards reaches anybody.
function refuse(socket, reason, name, claimedId) {
    out({ type: 'refused', name: name || 'authenticate', reason, userid: socket.userid || claimedId || '', socket: socket.id });
    socket.authenticated = false;
    socket.refused = true;
    depart(socket, 'offline');
    emitTo(socket, 'unauthenticated', { message: reason });
}

// Takes the connection out of its room. The room hears notice ("offline" or
// "leave_room") of the member only when no other connection of the member is
// in it; a member that leaves stops being one of the room's members then too,
// while one gone offline stays one, whose messages are kept for its return.
function depart(socket, notice) {
    const roomid = socket.joinedRoom;
    if (!roomid) return;
    socket.joinedRoom = '';
    const others = connectionsIn(roomid, socket.userid).length;
    out({ type: 'departed', name: notice, room: roomid, userid: socket.userid, socket: socket.id, others });
    if (others > 0) return;
    if (notice === 'leave_room') {
        room(roomid).members.delete(socket.userid);
        const u = user(socket.userid);
        broadcast(roomid, socket.userid, 'leave_room', { unixtime: String(Date.now()), userid: socket.userid, username: u.username, role: u.role, onlinecounts: onlineCount(roomid) });
    } else {
        broadcast(roomid, socket.userid, 'offline', { userid: socket.userid, role: socket.role, onlinecounts: onlineCount(roomid) });
    }
}

// ---- the namespace ---------------------------------------------------------

control.on('connection', (socket) => {
    out({ type: 'connection', socket: socket.id });

    const record = (name, payload) => out({ type: 'event', name, payload, userid: socket.userid || '', socket: socket.id });

    socket.on('authenticate', (p) => {
        record('authenticate', p);
        const userid = p && p.userid ? String(p.userid) : '';
        const credential = credentialOf(p);
        if (!userid || !credential || takeAuthRefusal(userid)) {
            emitTo(socket, 'unauthenticated', { message: 'refused' });
            return;
        }
        if (socket.refused || (socket.authenticated && socket.userid !== userid)) {
            refuse(socket, 'one connection is one member', 'authenticate', userid);
            return;
        }
        verifyIdentity(userid, credential, String(p.room || ''), (role) => {
            if (!socket.connected) return;
            if (!role) {
                refuse(socket, 'the identity service does not know this member', 'authenticate', userid);
                return;
            }
            if (heldWithAnotherCredential(socket, userid, credential)) {
                refuse(socket, 'the id is held by another connection', 'authenticate', userid);
                return;
            }
            socket.userid = userid;
            socket.credential = credential;
            socket.role = role;
            socket.roomid = String(p.room || '');
            socket.authenticated = true;
            emitTo(socket, 'authenticated', {});
        });
    });

    socket.on('join_room', (payload, fn) => {
        record('join_room', payload);
        const p = payload && typeof payload === 'object' ? payload : {};
        if (!socket.authenticated) {
            ack(socket, 'join_room', fn, { code: 401, data: {} });
            return;
        }
        const roomid = String(p.room || socket.roomid);
        // The chat pages' rooms carry no class role; a class room takes the
        // role the identity service gave, and a claim of another is refused.
        const claimed = roleNumber(p.role);
        const chatJoin = roomid.startsWith('chat:');
        const otherId = p.userid !== undefined && p.userid !== null && String(p.userid) !== socket.userid;
        const held = heldWithAnotherCredential(socket, socket.userid, socket.credential);
        let reason = '';
        if (!roomid || roomid !== socket.roomid) reason = 'a join of a room the identity service did not vouch for';
        else if (otherId) reason = 'a join under another id';
        else if (held) reason = 'the id is held by another connection';
        else if (!chatJoin && claimed && claimed !== socket.role) reason = 'a join under another role';
        if (reason) {
            refuse(socket, reason, 'join_room');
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
            // A later authentication may have vouched for another room.
            if (!socket.authenticated || socket.roomid !== roomid) return;
            // A connection is in one room at a time.
            if (socket.joinedRoom !== roomid) depart(socket, 'leave_room');
            const u = user(socket.userid);
            Object.assign(u, { room: roomid, username: p.username || '', role: socket.role, avatar: p.avatar || '' });
            u.joinedOnce = true;
            room(roomid).members.add(socket.userid);
            if (!room(roomid).firstJoined.has(socket.userid)) room(roomid).firstJoined.set(socket.userid, Date.now());
            socket.joinedRoom = roomid;
            socket.joinedName = String(p.username || '');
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
        if (!socket.joinedRoom) {
            ack(socket, 'award_new', fn, { code: 401 });
            return;
        }
        // Only the teacher rewards; what a student sends as an award reaches nobody.
        if (socket.role !== roleNumbers.teacher) {
            out({ type: 'refused', name: 'award_new', reason: 'only a teacher rewards', userid: socket.userid, socket: socket.id });
            ack(socket, 'award_new', fn, { code: 403 });
            return;
        }
        let message = p ? p.message : undefined;
        try { message = JSON.parse(message); } catch (e) { /* left as text */ }
        // The award is the server's own notice to the whole room: the
        // rewarding teacher's client reads its students' counts from it too.
        broadcast(socket.joinedRoom, null, 'award', stamp({ message }, socket.userid, socket.role));
        ack(socket, 'award_new', fn, { code: 0 });
    });

    socket.on('history_message', (p, fn) => {
        record('history_message', p);
        if (!socket.authenticated) {
            ack(socket, 'history_message', fn, { code: 401 });
            return;
        }
        const scripted = hooks.history;
        const list = scripted ? scripted.list : (socket.joinedRoom ? room(socket.joinedRoom).history : []);
        ack(socket, 'history_message', fn, { code: scripted ? scripted.code : 0, data: { history_list: list } });
    });

    socket.on('cache_message', (p, fn) => {
        record('cache_message', p);
        if (!socket.authenticated) {
            ack(socket, 'cache_message', fn, { code: 401 });
            return;
        }
        const scripted = hooks.caches.length ? hooks.caches.shift() : null;
        if (scripted) {
            for (const m of scripted.cached || []) emitTo(socket, 'stream', Object.assign({ cache: 1 }, m));
            for (const m of scripted.live || []) emitTo(socket, 'stream', m);
            ack(socket, 'cache_message', fn, { code: scripted.code, data: {} });
            return;
        }
        const u = user(socket.userid);
        const after = p && p.uuid && uuidSeq.has(p.uuid) ? uuidSeq.get(p.uuid) : 0;
        const missed = u.received.filter((r) => r.roomid === socket.joinedRoom && r.seq > after);
        for (const r of missed) emitTo(socket, 'stream', Object.assign({}, r.msg, { cache: 1 }));
        ack(socket, 'cache_message', fn, { code: 0, data: { count: missed.length } });
    });

    socket.on('members', (p, fn) => {
        record('members', p);
        if (!socket.authenticated) {
            ack(socket, 'members', fn, { code: 401 });
            return;
        }
        const scripted = hooks.members.length ? hooks.members.shift() : null;
        ack(socket, 'members', fn, { code: 0 });
        if (scripted) {
            for (const reply of scripted) emitTo(socket, 'members', reply);
            return;
        }
        const from = p && Number.isInteger(p.from) ? p.from : 0;
        const to = p && Number.isInteger(p.to) ? p.to : 50;
        // A student with two connections is one student.
        const ids = new Set(Object.values(control.connected)
            .filter((s) => s.joinedRoom === socket.joinedRoom && s.role === '2')
            .map((s) => s.userid));
        const students = [...ids].map((id) => JSON.stringify({ uid: id, username: user(id).username, avatar: user(id).avatar }));
        emitTo(socket, 'members', { code: 0, from, to, onlinestudents: students.length, data: students.slice(from, to), unspeakList: '' });
    });

    socket.on('listeners', (p, fn) => {
        record('listeners', p);
        if (!socket.authenticated) {
            ack(socket, 'listeners', fn, { code: 401 });
            return;
        }
        ack(socket, 'listeners', fn, { code: 0 });
        emitTo(socket, 'listeners', { code: 0, data: [] });
    });

    socket.on('leave_room', (p, fn) => {
        record('leave_room', p);
        depart(socket, 'leave_room');
        ack(socket, 'leave_room', fn, { code: 0 });
    });

    // A chat line of the room's chat page, for the room's other chat pages:
    // its sender as this server knows it (the id, the name the connection
    // joined the room with, when the member first joined the room), written
    // over whatever the line claims, so that a page names and places the
    // line by its true sender.
    socket.on('chat', (p, fn) => {
        record('chat', p);
        if (socket.joinedRoom && p) {
            relayOthers(socket, 'chat', {
                userid: socket.userid,
                username: socket.joinedName || '',
                joinedAt: room(socket.joinedRoom).firstJoined.get(socket.userid) || 0,
                text: String(p.text || ''),
            });
        }
        ack(socket, 'chat', fn, { code: 0 });
    });

    for (const name of ['common']) {
        socket.on(name, (p, fn) => { record(name, p); ack(socket, name, fn, { code: 0 }); });
    }

    socket.on('disconnect', (reason) => {
        out({ type: 'disconnect', socket: socket.id, userid: socket.userid || '', reason });
        depart(socket, 'offline');
    });
});

// ---- commands from the test ------------------------------------------------

const commands = {
    // The identity service every later authentication is verified with.
    verifier: (c) => { verifyUrl = String(c.url || ''); },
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
