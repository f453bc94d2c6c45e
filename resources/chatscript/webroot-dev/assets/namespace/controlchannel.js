// The control channel: one socket.io connection to the signalling server's
// "control" namespace that authenticates, joins the class room, keeps it
// joined across drops and carries the class's signalling messages without
// losing or doubling one. Everything it learns goes to the host's controlObj
// (and member notices to onlinemeber).
(function (w) {
    'use strict';

    var ENTRY = w.ENTRY;

    function now() {
        return new Date().getTime();
    }

    function log(text) {
        ENTRY.recordLogToFile('i', text);
    }

    function logError(text) {
        ENTRY.recordLogToFile('e', text);
    }

    function control(method, args) {
        return ENTRY.hostCall('controlObj', method, args);
    }

    function member(method, args) {
        return ENTRY.hostCall('onlinemeber', method, args);
    }

    function hasMember(method) {
        return !!(w.onlinemeber && typeof w.onlinemeber[method] === 'function');
    }

    function asText(value) {
        if (value === undefined || value === null) {
            return '';
        }
        return typeof value === 'string' ? value : JSON.stringify(value);
    }

    // The signalling server's stamp of who sent a message ({userid, role} of
    // the sender's own connection) as JSON text for the client; empty when
    // the server does not stamp.
    function senderStamp(msg) {
        var sender = msg && msg.sender;
        if (!sender || typeof sender !== 'object' || sender.userid === undefined || sender.userid === null) {
            return '';
        }
        return JSON.stringify({ userid: String(sender.userid), role: asText(sender.role) });
    }

    function parseObject(text) {
        try {
            var value = typeof text === 'string' ? JSON.parse(text) : text;
            return value && typeof value === 'object' ? value : {};
        } catch (e) {
            return {};
        }
    }

    var CONTROL = {
        // connection
        socket: null,
        enterInit: false,
        enterSuccessed: false,
        isConnect: false,
        isInRoom: false,
        joindelaytimer: null,
        jointimeouttimer: null,
        connecttimeouttimer: null,
        connecttimeCount: 0,
        connecttimeout: 20000,
        // what connecttimeout becomes once the first connect time-out is armed
        reconnecttimeout: 30000,
        authorizefailedcount: 0,
        address: '',
        token: '',
        code: '',
        role: '1',
        username: '',
        userid: '',
        avatar: '',
        playmode: 1,
        roomid: '',
        institutionid: '',

        // messages
        streamIndex: 0,
        normalMsgIndex: 0,
        checkInterval: 3000,
        maxAckDelay: 8000,
        // rejoins after which a message still without acknowledgement is dropped
        maxReconnectResends: 2,
        checkSendSucessTimer: null,
        sendCheckList: null,
        sendCacheList: null,
        // received keys -> arrival time, in arrival order; a lookup costs the
        // same however many are kept
        recvmsgKeys: null,
        lastRecvKey: '',
        // received keys are pruned once this many are kept, those older than recvKeyKeepTime ms
        recvKeyLimit: 1000,
        recvKeyKeepTime: 180000,
        cacheReqSend: false,
        recvCacheList: null,
        recvTmpList: null,
        timedeviation: 0,
        lastsendmsguuid: '',

        // ---- entering and leaving --------------------------------------------

        enterRoom: function () {
            if (!CONTROL.enterInInitparas()) {
                return;
            }
            control('onStartConnect', []);
            CONTROL.start();
        },

        enterInInitparas: function () {
            try {
                var config = ENTRY.getConfigInfo();
                var room = ENTRY.getRoomInfo();
                if (!config || !room || !config.user) {
                    log('enter room:room info is empty or user info is empty');
                    return false;
                }
                var user = config.user;
                CONTROL.address = (config.address || '') + 'control';
                if (config.encodetype === 'base64') {
                    var base64 = new w.Base64();
                    CONTROL.username = base64.decode(user.username || '');
                    CONTROL.avatar = base64.decode(user.avatar || '');
                    log('control enterInInitparas:use base64 decode:' + CONTROL.username);
                } else {
                    CONTROL.username = decodeURIComponent(user.username || '');
                    CONTROL.avatar = decodeURIComponent(user.avatar || '');
                    log('control enterInInitparas:use url decode:' + CONTROL.username);
                }
                CONTROL.userid = String(user.userid || '');
                CONTROL.token = user.token ? String(user.token) : '';
                CONTROL.code = user.code !== undefined ? String(user.code) : '';
                CONTROL.role = String(user.role || '');
                CONTROL.roomid = String(room.roomid || '');
                CONTROL.playmode = room.playmode;
                CONTROL.institutionid = String(room.institutionid !== undefined ? room.institutionid : '');
                if (!CONTROL.roomid || !CONTROL.userid) {
                    logError('enter room:roomid is empty or userid is empty');
                    return false;
                }
                CONTROL.connecttimeCount = 0;
                CONTROL.initMessageLists();
                return true;
            } catch (e) {
                ENTRY.recordException(e);
                return false;
            }
        },

        start: function () {
            CONTROL.enterInit = true;
            log('control:connect ' + CONTROL.address);
            CONTROL.socketConnect();
            CONTROL.armConnectTimeout();
        },

        armConnectTimeout: function () {
            clearTimeout(CONTROL.connecttimeouttimer);
            CONTROL.connecttimeouttimer = setTimeout(function () {
                CONTROL.connecttimeouttimer = null;
                if (!CONTROL.isConnect) {
                    log('control:check connect failed,reenter');
                    CONTROL.checkAndReEnter();
                }
            }, CONTROL.connecttimeout);
            CONTROL.connecttimeout = CONTROL.reconnecttimeout;
        },

        socketConnect: function () {
            var old = CONTROL.socket;
            if (old) {
                // The old socket's events must not reach the new login.
                old.off();
                old.disconnect();
            }
            // forceNew: every entry gets a socket of its own, never the cached one.
            var s = w.io(CONTROL.address, { transports: ['websocket'], forceNew: true });
            CONTROL.socket = s;
            CONTROL.registerHandlers(s);
        },

        clearTimers: function () {
            clearTimeout(CONTROL.joindelaytimer);
            clearTimeout(CONTROL.jointimeouttimer);
            clearTimeout(CONTROL.connecttimeouttimer);
            CONTROL.joindelaytimer = CONTROL.jointimeouttimer = CONTROL.connecttimeouttimer = null;
        },

        checkAndReEnter: function () {
            CONTROL.clearTimers();
            if (!CONTROL.enterInit || CONTROL.enterSuccessed) {
                log('control:checkAndReEnter not needed:' + CONTROL.enterInit + ',' + CONTROL.enterSuccessed);
                return;
            }
            log('control:checkAndReEnter');
            if (CONTROL.connecttimeCount < ENTRY.enterMaxCount) {
                CONTROL.isConnect = false;
                CONTROL.isInRoom = false;
                CONTROL.connecttimeCount += 1;
                CONTROL.start();
            } else {
                control('loginFailed', []);
            }
        },

        authenticate: function () {
            var s = CONTROL.socket;
            var payload = { room: CONTROL.roomid, instid: CONTROL.institutionid, userid: CONTROL.userid,
                            trace_id: ENTRY.getTraceId() };
            if (CONTROL.token) {
                payload.token = CONTROL.token;
                s.emit('authenticate', payload);
                log('control sendAuthenMsg with token:' + CONTROL.token);
            } else if (CONTROL.code) {
                payload.code = CONTROL.code;
                s.emit('authenticate', payload);
                log('control sendAuthenMsg with code:' + CONTROL.code);
            } else {
                logError('control auth para wrong');
            }
        },

        join: function () {
            clearTimeout(CONTROL.joindelaytimer);
            CONTROL.joindelaytimer = null;
            var s = CONTROL.socket;
            if (!s) {
                return;
            }
            s.emit('join_room', {
                username: CONTROL.username,
                room: CONTROL.roomid,
                avatar: CONTROL.avatar,
                userid: CONTROL.userid,
                role: CONTROL.role,
                playmode: CONTROL.playmode,
                device: 1,
                instid: CONTROL.institutionid,
                classmode: ENTRY.getClassTypeInDb(),
                trace_id: ENTRY.getTraceId()
            }, function (ack) {
                if (s === CONTROL.socket) {
                    CONTROL.onJoinAck(ack);
                }
            });
            log('control:emit join room');
            clearTimeout(CONTROL.jointimeouttimer);
            CONTROL.jointimeouttimer = setTimeout(function () {
                CONTROL.jointimeouttimer = null;
                CONTROL.checkAndReEnter();
            }, CONTROL.connecttimeout);
        },

        onJoinAck: function (ack) {
            if (!ack) {
                return;
            }
            log('control:join room ack' + JSON.stringify(ack));
            if (ack.code !== 0) {
                CONTROL.checkAndReEnter();
                return;
            }
            if (!CONTROL.enterSuccessed && ENTRY.channeltype === 0 && w.CHAT) {
                w.CHAT.enterRoom();
            }
            clearTimeout(CONTROL.jointimeouttimer);
            CONTROL.jointimeouttimer = null;
            if (!CONTROL.isInRoom) {
                if (CONTROL.enterSuccessed) {
                    CONTROL.dealReconnect();
                } else {
                    CONTROL.requestHistory();
                }
            }
            CONTROL.isInRoom = true;
            CONTROL.enterSuccessed = true;
            control('loginResponse', []);
            var data = ack.data || {};
            CONTROL.passOnlineCount(data);
            if (data.unixtime !== undefined) {
                CONTROL.timedeviation = Number(data.unixtime) - now();
            }
        },

        passOnlineCount: function (obj) {
            if (obj && obj.onlinecounts !== undefined && ENTRY.isLargeClass()) {
                control('onMemberChanged', [parseInt(obj.onlinecounts, 10) || 0]);
            }
        },

        leaveRoom: function () {
            if (ENTRY.channeltype === 0 && w.CHAT && typeof w.CHAT.leaveRoom === 'function') {
                w.CHAT.leaveRoom();
            }
            log('control:leaveRoom');
            if (!CONTROL.enterInit) {
                return;
            }
            try {
                CONTROL.enterInit = false;
                var s = CONTROL.socket;
                if (s) {
                    s.emit('leave_room', { trace_id: ENTRY.getTraceId() });
                    log('control:emit leave room');
                    s.off();
                    s.disconnect();
                }
            } catch (e) {
                ENTRY.recordException(e);
            }
            CONTROL.isInRoom = false;
            CONTROL.isConnect = false;
            CONTROL.clearTimers();
            CONTROL.releaseMessageLists();
            CONTROL.connecttimeCount = 0;
            CONTROL.enterSuccessed = false;
            CONTROL.socket = null;
            CONTROL.lastsendmsguuid = '';
            CONTROL.token = '';
        },

        registerHandlers: function (s) {
            function on(name, handler) {
                s.on(name, function (data) {
                    if (s !== CONTROL.socket) {
                        return;
                    }
                    try {
                        handler(data);
                    } catch (e) {
                        ENTRY.recordException(e);
                    }
                });
            }

            on('connect', function () {
                log('control:connect success');
                if (!CONTROL.enterInit) {
                    logError('control:recve connect,not init yet！');
                    return;
                }
                CONTROL.isConnect = true;
                CONTROL.authenticate();
                control('connectSuccess', []);
            });
            on('authenticated', function () {
                log('control:authenticated');
                clearTimeout(CONTROL.connecttimeouttimer);
                CONTROL.connecttimeouttimer = null;
                clearTimeout(CONTROL.joindelaytimer);
                CONTROL.joindelaytimer = setTimeout(CONTROL.join, 100);
            });
            on('unauthenticated', function () {
                if (CONTROL.enterSuccessed) {
                    log('control:authenticated failed when reconect');
                    if (CONTROL.authorizefailedcount < 8) {
                        logError('control:authenticated failed socketConnect');
                        CONTROL.authorizefailedcount += 1;
                        CONTROL.socketConnect();
                        return;
                    }
                } else {
                    logError('control:authenticated failed when connect first time');
                    CONTROL.authorizefailedcount += 1;
                    CONTROL.checkAndReEnter();
                    return;
                }
                CONTROL.authorizefailedcount += 1;
            });
            on('disconnect', function () {
                log('control:disconnect');
                if (!CONTROL.enterInit) {
                    log('control:recve disconnect,already logout');
                    return;
                }
                CONTROL.isConnect = false;
                CONTROL.isInRoom = false;
                if (CONTROL.enterSuccessed) {
                    control('disconnect', []);
                }
            });

            on('stream', function (msg) { CONTROL.onStream(msg); });
            on('netstate', function (msg) {
                if (msg) {
                    control('onReciveLowQualityMsg', [asText(msg.mtype), asText(msg.message), senderStamp(msg)]);
                }
            });
            on('award', function (msg) {
                control('onServerPushMessage', ['award', msg ? asText(msg.message) : '', senderStamp(msg)]);
            });
            on('force_exit', function () { control('onServerPushMessage', ['force_exit', '']); });
            on('kick_off', function (obj) {
                if (!obj) {
                    logError('dealKickOff:obj is null');
                    return;
                }
                control('onServerPushMessage', ['kick_off', asText(obj)]);
            });
            on('room_expired', function () { control('onServerPushMessage', ['room_expired', '']); });
            on('supervisor', function (msg) {
                if (!msg || msg.mtype !== 'help_state' || !msg.message) {
                    return;
                }
                var m = parseObject(msg.message);
                if (String(m.lessonid) === CONTROL.roomid && String(m.userid) === CONTROL.userid) {
                    control('onSupervisorState', [JSON.stringify({ mtype: 'help_state', status: m.supervisorStatus,
                                                                   resolve: m.supervisorResolve })]);
                }
            });
            on('online_counts', function (obj) {
                if (CONTROL.role === '1' || CONTROL.role === '3') {
                    return;
                }
                CONTROL.passOnlineCount(obj);
            });
            on('join_room', function (obj) { CONTROL.onMemberJoin(obj); });
            on('leave_room', function (obj) { CONTROL.onMemberLeave(obj); });
            on('offline', function (obj) { CONTROL.onMemberOffline(obj); });
            on('members', function (obj) { member('onRecvOnlineMemberData', [asText(obj)]); });
            on('listeners', function (obj) { member('onRecvOnlineMemberData', [asText(obj)]); });
            on('unusual', function (obj) { control('onRecvUnusualNOtify', [asText(obj)]); });
            on('externaluploadpicture', function (obj) { control('onScanQRCodeUpload', [asText(obj)]); });
            on('pong', function (latency) { control('onPong', [String(latency)]); });
        },

        // ---- member notices ----------------------------------------------------

        onMemberJoin: function (obj) {
            if (!obj) {
                return;
            }
            if (hasMember('onRecvMemberStateChange')) {
                var notice = { online: 'login', username: obj.username, userid: obj.userid,
                               role: ENTRY.translateRoleBack(obj.role) };
                if (obj.avatar !== undefined) {
                    notice.avatar = obj.avatar;
                }
                if (obj.device !== undefined) {
                    notice.device = obj.device;
                }
                member('onRecvMemberStateChange', [JSON.stringify(notice)]);
                log('control:收到join_room:' + obj.userid);
            }
            CONTROL.passOnlineCount(obj);
        },

        onMemberLeave: function (obj) {
            if (!obj) {
                return;
            }
            if (hasMember('onRecvMemberStateChange')) {
                log('control:收到leaveRoom_message:' + JSON.stringify(obj));
                if (ENTRY.isMyMsg(obj.userid)) {
                    logError('receive self leaveroom ack');
                } else {
                    member('onRecvMemberStateChange', [JSON.stringify({ online: 'logout', userid: obj.userid,
                                                                        role: ENTRY.translateRoleBack(obj.role) })]);
                }
            }
            CONTROL.passOnlineCount(obj);
        },

        onMemberOffline: function (obj) {
            if (!obj || !hasMember('onRecvMemberStateChange')) {
                return;
            }
            log('control:收到disconnect_message' + JSON.stringify(obj));
            if (ENTRY.isMyMsg(obj.userid)) {
                return;
            }
            member('onRecvMemberStateChange', [JSON.stringify({ online: 'offline', userid: obj.userid,
                                                                role: ENTRY.translateRoleBack(obj.role) })]);
            CONTROL.passOnlineCount(obj);
        },

        // ---- message lists -----------------------------------------------------

        initMessageLists: function () {
            CONTROL.streamIndex = 0;
            CONTROL.normalMsgIndex = 0;
            CONTROL.sendCheckList = [];
            CONTROL.sendCacheList = [];
            CONTROL.recvmsgKeys = new Map();
            CONTROL.lastRecvKey = '';
            CONTROL.recvCacheList = [];
            CONTROL.recvTmpList = [];
            CONTROL.cacheReqSend = false;
            clearInterval(CONTROL.checkSendSucessTimer);
            CONTROL.checkSendSucessTimer = setInterval(CONTROL.checkAcks, CONTROL.checkInterval);
        },

        releaseMessageLists: function () {
            clearInterval(CONTROL.checkSendSucessTimer);
            CONTROL.checkSendSucessTimer = null;
            CONTROL.sendCheckList = null;
            CONTROL.sendCacheList = null;
            CONTROL.recvmsgKeys = null;
            CONTROL.lastRecvKey = '';
            CONTROL.recvCacheList = null;
            CONTROL.recvTmpList = null;
            CONTROL.cacheReqSend = false;
        },

        // ---- sending -----------------------------------------------------------

        sendStreamMsg: function (subtype, content, targetid, save) {
            if (!CONTROL.sendCheckList) {
                return;
            }
            var index = CONTROL.streamIndex;
            CONTROL.streamIndex += 1;
            var msg = { index: index, uuid: ENTRY.getMsgKey(index), mtype: subtype, targetid: targetid,
                        message: content, save: save, trace_id: ENTRY.getTraceId() };
            if (CONTROL.isInRoom) {
                CONTROL.sendNow(msg);
            } else {
                CONTROL.sendCacheList.push(msg);
            }
        },

        sendNow: function (msg, rejoins) {
            var s = CONTROL.socket;
            if (!s || !CONTROL.sendCheckList) {
                return;
            }
            log('send:' + msg.index + ',msg:' + msg.message + ',uuid:' + msg.uuid);
            CONTROL.sendCheckList.push({ data: msg, time: now(), success: false, rejoins: rejoins || 0 });
            s.emit('stream', msg, function (ack) {
                log('control:send ack:' + msg.index);
                if (!ack || ack.code !== 0 || !CONTROL.sendCheckList) {
                    return;
                }
                var list = CONTROL.sendCheckList;
                for (var i = 0; i < list.length; i += 1) {
                    if (!list[i].success && list[i].data.index === msg.index) {
                        list[i].success = true;
                        break;
                    }
                }
                while (list.length > 0 && list[0].success) {
                    list.shift();
                }
                var shown = {};
                for (var key in msg) {
                    if (Object.prototype.hasOwnProperty.call(msg, key)) {
                        shown[key] = msg[key];
                    }
                }
                shown.unixtime = String(now() + CONTROL.timedeviation);
                CONTROL.displayClassNotice(shown);
                CONTROL.lastsendmsguuid = msg.uuid;
            });
        },

        checkAcks: function () {
            var list = CONTROL.sendCheckList;
            if (!list || list.length === 0 || !CONTROL.isInRoom) {
                return;
            }
            if (now() - list[list.length - 1].time <= CONTROL.maxAckDelay) {
                return;
            }
            if (list.length > 200) {
                logError('check message to much:' + list.length);
            }
            var text = 'resend messages withou ack：' + list.length;
            log(text);
            ENTRY.reportHintInfo(text);
            CONTROL.resendAll();
        },

        // afterReconnect: the resend follows a rejoin. The oldest message still
        // waiting is charged with the rejoin (messages go out in order, so a
        // message the server cannot take, which makes it close the connection,
        // is the oldest one left); after maxReconnectResends rejoins it is
        // dropped, or it would be resent at every rejoin and hold back
        // everything sent after it.
        resendAll: function (afterReconnect) {
            if (!CONTROL.sendCheckList) {
                return;
            }
            var waiting = CONTROL.sendCheckList;
            var held = CONTROL.sendCacheList || [];
            var count = waiting.length;
            CONTROL.sendCheckList = [];
            CONTROL.sendCacheList = [];
            for (var i = 0; i < waiting.length; i += 1) {
                var rejoins = (waiting[i].rejoins || 0) + (afterReconnect && i === 0 ? 1 : 0);
                if (rejoins > CONTROL.maxReconnectResends) {
                    logError('drop message without ack after rejoins:' + waiting[i].data.index + ',uuid:' +
                             waiting[i].data.uuid);
                    continue;
                }
                CONTROL.sendNow(waiting[i].data, rejoins);
            }
            for (var j = 0; j < held.length; j += 1) {
                CONTROL.sendNow(held[j]);
            }
            control('onSelfHealthReport', ['resendcount', JSON.stringify({ unconfirmcount: count,
                                                                            count: count + held.length })]);
            log('resent message,checklist:' + count + ',cached:' + held.length);
        },

        sendRewardMsg: function (subtype, content, targetid) {
            if (!CONTROL.socket) {
                return;
            }
            CONTROL.socket.emit('award_new', { index: ENTRY.getMsgIndex(), mtype: subtype, targetid: targetid,
                                               message: content, trace_id: ENTRY.getTraceId() }, function () {});
        },

        sendLowQualityMsg: function (subtype, content, targetid) {
            if (!CONTROL.isInRoom || !CONTROL.socket) {
                return;
            }
            var index = CONTROL.normalMsgIndex;
            CONTROL.normalMsgIndex += 1;
            CONTROL.socket.emit('netstate', { index: index, uuid: ENTRY.getMsgKey(index), mtype: subtype,
                                              targetid: targetid, message: content, trace_id: ENTRY.getTraceId() },
                                function () {});
        },

        sendUnimportantStreamMsg: function (content, targetid) {
            if (!CONTROL.isInRoom || !CONTROL.socket) {
                return;
            }
            var index = CONTROL.normalMsgIndex;
            CONTROL.normalMsgIndex += 1;
            CONTROL.socket.emit('stream', { index: index, uuid: ENTRY.getMsgKey(index), mtype: 'lowquality',
                                            targetid: targetid, message: content, save: '0',
                                            trace_id: ENTRY.getTraceId() }, function () {});
        },

        sendCommonMsg: function (content, targetid) {
            if (CONTROL.socket) {
                CONTROL.socket.emit('common', { index: ENTRY.getMsgIndex(), targetid: targetid, message: content,
                                                trace_id: ENTRY.getTraceId() }, function () {});
            }
        },

        sendNetStatusMsg: function (content) {
            if (CONTROL.socket) {
                CONTROL.socket.emit('netstate', { message: content, trace_id: ENTRY.getTraceId() });
            }
        },

        getOnlineList: function () {
            if (!CONTROL.socket) {
                return;
            }
            CONTROL.socket.emit('listeners', { trace_id: ENTRY.getTraceId() }, function (ack) {
                if (!ack || ack.code !== 0) {
                    logError('get online list failed!');
                }
            });
        },

        getOnlineMemberList: function (start, end) {
            if (!CONTROL.socket) {
                return;
            }
            CONTROL.socket.emit('members', { from: start, to: end, trace_id: ENTRY.getTraceId() }, function (ack) {
                if (!ack || ack.code !== 0) {
                    logError('get online list failed!');
                }
            });
        },

        // ---- history and recovery ----------------------------------------------

        requestHistory: function () {
            var s = CONTROL.socket;
            log('emit history_message!');
            s.emit('history_message', { trace_id: ENTRY.getTraceId() }, function (ack) {
                log('history_message ret!');
                if (s !== CONTROL.socket || !ack || ack.code !== 0 || !ack.data) {
                    return;
                }
                var list = ack.data.history_list || [];
                var newestClass = null;
                var started = false;
                var ended = false;
                for (var i = 0; i < list.length; i += 1) {
                    var msg = list[i];
                    // A class notice somebody other than the teacher stamped is
                    // neither shown nor counted; the client logs it.
                    if (msg && msg.mtype === 'class' &&
                        control('mayShowClassNotice', [asText(msg.message), senderStamp(msg)]) === false) {
                        continue;
                    }
                    CONTROL.displayClassNotice(msg);
                    if (msg && msg.mtype === 'class') {
                        newestClass = msg;
                        var cmdtype = parseObject(msg.message).cmdtype;
                        started = started || cmdtype === 'start';
                        ended = ended || cmdtype === 'end';
                    }
                }
                if (list.length > 0 && ENTRY.role === '2' && newestClass) {
                    control('onReciveStream', ['class', asText(newestClass.message), senderStamp(newestClass)]);
                }
                if (w.controlObj && typeof w.controlObj.onKeyMessageSent === 'function') {
                    control('onKeyMessageSent', ['startClass', started ? 'true' : 'false']);
                    control('onKeyMessageSent', ['endClass', ended ? 'true' : 'false']);
                }
            });
        },

        dealReconnect: function () {
            log('deal reconnect success');
            CONTROL.resendAll(true);
            CONTROL.requestCachedMsg();
        },

        requestCachedMsg: function () {
            var s = CONTROL.socket;
            var uuid = CONTROL.recvmsgKeys ? CONTROL.lastRecvKey : '';
            if (!uuid) {
                uuid = CONTROL.lastsendmsguuid;
                log('requestCachedMsg:use send msg uuid:' + uuid);
            }
            CONTROL.cacheReqSend = true;
            s.emit('cache_message', { uuid: uuid, trace_id: ENTRY.getTraceId() }, function (ack) {
                if (s !== CONTROL.socket || !CONTROL.recvCacheList) {
                    return;
                }
                var code = ack ? ack.code : undefined;
                log('requestCachedMsg: ack ' + code);
                CONTROL.cacheReqSend = false;
                var cached = CONTROL.recvCacheList;
                var live = CONTROL.recvTmpList;
                CONTROL.recvCacheList = [];
                CONTROL.recvTmpList = [];
                if (code !== 0) {
                    // What arrived while the request ran is still ours to deliver.
                    logError('request cache msg ret failed!');
                }
                log('dealRecvCache:server cached num:' + cached.length);
                for (var i = 0; i < cached.length; i += 1) {
                    CONTROL.deliver(cached[i]);
                }
                log('dealRecvCache:local cached num:' + live.length);
                for (var j = 0; j < live.length; j += 1) {
                    CONTROL.deliver(live[j]);
                }
                if (code === 0) {
                    control('onSelfHealthReport', ['servercachedcount', JSON.stringify({ count: cached.length })]);
                }
            });
            log('requestCachedMsg:' + uuid);
        },

        // ---- receiving ---------------------------------------------------------

        onStream: function (msg) {
            if (!msg || !CONTROL.recvmsgKeys) {
                return;
            }
            // Replays from the server cache are checked too: a message may
            // have arrived live before the drop was noticed.
            var uuid = msg.uuid ? String(msg.uuid) : '';
            if (uuid) {
                var keys = CONTROL.recvmsgKeys;
                if (keys.has(uuid)) {
                    log('recv repeat msg:' + JSON.stringify(msg));
                    return;
                }
                keys.set(uuid, now());
                CONTROL.lastRecvKey = uuid;
                if (keys.size >= CONTROL.recvKeyLimit) {
                    // A Map iterates in insertion order: the oldest keys come first.
                    var oldest = now() - CONTROL.recvKeyKeepTime;
                    var it = keys.entries();
                    for (var entry = it.next(); !entry.done && entry.value[1] < oldest; entry = it.next()) {
                        keys['delete'](entry.value[0]);
                    }
                }
            }
            if (CONTROL.cacheReqSend) {
                if (msg.cache === 1 || msg.cache === '1') {
                    log('recv:cache msg' + JSON.stringify(msg));
                    CONTROL.recvCacheList.push(msg);
                } else {
                    log('recv:normal msg' + JSON.stringify(msg));
                    CONTROL.recvTmpList.push(msg);
                }
                return;
            }
            CONTROL.deliver(msg);
        },

        deliver: function (msg) {
            // A message the client refused is logged there, once per sender and kind.
            var accepted = control('onReciveStream', [asText(msg.mtype), asText(msg.message), senderStamp(msg)]);
            if (accepted === false) {
                return;
            }
            CONTROL.displayClassNotice(msg);
            if (msg.mtype !== 'lowquality') {
                log('recv:' + msg.index + ',msg:' + asText(msg.message) + ',uuid:' + msg.uuid + ',utime:'
                    + msg.unixtime);
            }
            var unixtime = String(msg.unixtime === undefined ? '' : msg.unixtime);
            if (!/^[0-9]+$/.test(unixtime.substring(0, unixtime.length - 3))) {
                logError('parseint error');
            }
        },

        displayClassNotice: function (msg) {
            if (!msg || msg.mtype !== 'class' || msg.unixtime === undefined) {
                return;
            }
            var cmdtype = asText(parseObject(msg.message).cmdtype);
            var unixtime = String(msg.unixtime);
            if (ENTRY.channeltype === 1) {
                control('onDisplayClassOperate', [cmdtype, unixtime]);
            } else if (w.CHATDIS && typeof w.CHATDIS.disClassStatusHint === 'function') {
                w.CHATDIS.disClassStatusHint(cmdtype, unixtime);
            }
        }
    };

    w.CONTROL = CONTROL;
}(window));
