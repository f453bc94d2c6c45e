// The page's entry point: the host hands over who the user is and which room
// to enter, and reads identities, message keys and log helpers from here.
(function (w) {
    'use strict';

    function hostCall(objectName, method, args) {
        var target = w[objectName];
        if (target && typeof target[method] === 'function') {
            return target[method].apply(target, args || []);
        }
        return undefined;
    }

    var ENTRY = {
        configInfoObj: null,
        roomInfoObj: null,
        enterMaxCount: 1,
        msgindex: 0,
        userid: '',
        role: '',
        logmode: 0,
        channeltype: 0,
        clientType: '',
        clientVersion: '',

        setConfigInfo: function (configstr) {
            try {
                var config = JSON.parse(configstr);
                if (config.user) {
                    config.user.role = ENTRY.translateRole(config.user.role);
                    ENTRY.userid = String(config.user.userid || '');
                    ENTRY.role = config.user.role;
                }
                ENTRY.logmode = parseInt(config.logmode, 10) || 0;
                if (config.clientType !== undefined) {
                    ENTRY.clientType = config.clientType;
                }
                if (config.clientVersion !== undefined) {
                    ENTRY.clientVersion = config.clientVersion;
                }
                var address = config.address || '';
                if (address.length > 0) {
                    var last = address.charAt(address.length - 1);
                    if (last !== '\\' && last !== '/') {
                        config.address = address + '/';
                    }
                } else {
                    ENTRY.recordLogToFile('e', 'server addrres is null');
                }
                if (config.channeltype !== undefined) {
                    ENTRY.channeltype = parseInt(config.channeltype, 10) || 0;
                }
                ENTRY.configInfoObj = config;
            } catch (e) {
                console.log('setConfigInfo: ' + e);
            }
        },

        enterRoom: function (roominfo) {
            ENTRY.msgindex = 0;
            try {
                ENTRY.roomInfoObj = JSON.parse(roominfo);
            } catch (e) {
                console.log('enterRoom: ' + e);
                return;
            }
            if (ENTRY.channeltype === 2) {
                if (w.CHAT) {
                    w.CHAT.enterRoom();
                }
            } else if (w.CONTROL) {
                w.CONTROL.enterRoom();
            }
        },

        leaveRoom: function () {
            if (ENTRY.channeltype === 2) {
                if (w.CHAT && typeof w.CHAT.leaveRoom === 'function') {
                    w.CHAT.leaveRoom();
                }
            } else if (w.CONTROL) {
                w.CONTROL.leaveRoom();
            }
        },

        getConfigInfo: function () {
            return ENTRY.configInfoObj;
        },

        getRoomInfo: function () {
            return ENTRY.roomInfoObj;
        },

        translateRole: function (role) {
            var roles = { teacher: '1', student: '2', assistant: '3', parent: '4' };
            return Object.prototype.hasOwnProperty.call(roles, role) ? roles[role] : role;
        },

        translateRoleBack: function (role) {
            var names = { '1': 'teacher', '2': 'student', '3': 'assistant', '4': 'parent' };
            var key = String(role);
            return Object.prototype.hasOwnProperty.call(names, key) ? names[key] : '';
        },

        isMyMsg: function (userid) {
            return String(userid) === ENTRY.userid;
        },

        isLargeClass: function () {
            if (!ENTRY.roomInfoObj) {
                return false;
            }
            var mode = parseInt(ENTRY.roomInfoObj.classmode, 10);
            return mode === 3 || mode === 5 || mode === 6 || mode === 1000;
        },

        getClassTypeInDb: function () {
            if (!ENTRY.roomInfoObj) {
                return 1;
            }
            var mode = parseInt(ENTRY.roomInfoObj.classmode, 10);
            switch (mode) {
            case 1: return 0;
            case 2: return 3;
            case 3: return 1;
            case 4: return 7;
            case 5:
            case 6: return 5;
            default: return mode;
            }
        },

        getMsgIndex: function () {
            ENTRY.msgindex += 1;
            return ENTRY.msgindex;
        },

        getMsgKey: function (index) {
            return ENTRY.userid + '_' + ENTRY.role + '_' + index + '_' + new Date().getTime();
        },

        getTraceId: function () {
            var digits = Math.random().toFixed(16).split('.')[1];
            return ENTRY.clientType + '_' + ENTRY.clientVersion + '_' + digits;
        },

        parseIntMySimple: function (text) {
            var value = 0;
            var s = String(text);
            for (var i = 0; i < s.length; i += 1) {
                value = value * 10 + (s.charCodeAt(i) - 48);
            }
            return value;
        },

        recordLogToFile: function (type, text) {
            if (type === 'f' && ENTRY.logmode === 0) {
                return;
            }
            try {
                if (ENTRY.channeltype === 2) {
                    hostCall('chatobj', 'onRecordJsLog', [type, String(text)]);
                } else {
                    hostCall('controlObj', 'onRecordJsLog', [type, String(text)]);
                }
            } catch (e) {
                // A log line must never break the caller.
            }
        },

        reportHintInfo: function (text) {
            hostCall('controlObj', 'onSelfHealthReport', ['report', String(text)]);
        },

        recordException: function (e) {
            var stack = e && e.stack ? e.stack : '';
            var message = e && e.message ? e.message : String(e);
            hostCall('controlObj', 'onRecordJsLog', ['e', stack + '_' + message]);
        },

        // For the page scripts: calls a host object's method when it exists.
        hostCall: hostCall
    };

    w.ENTRY = ENTRY;
}(window));
