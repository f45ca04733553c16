package zelvane.zv.dllwrapper.check;

import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.atomic.AtomicInteger;

import zelvane.zv.dllwrapper.*;

/**
 * Runs the native methods of ZvDllWrapper against a daemon and checks what
 * they answer and write. Arguments: the mode, then the library's path:
 *   natives       lists the native methods of ZvDllWrapper (no library)
 *   daemon LIB    a daemon with one simulated device (index 0, serial
 *                 number ZV810001); the calls that the simulation answers
 *   wire LIB      a stand-in daemon that records the bytes it hears and
 *                 answers with bytes of one value each
 * Prints one line per failed check and "CHECKS PASSED" at the end when all
 * passed; exits with 1 otherwise.
 */
public final class ZvDllWrapperCheck {
    private static final int UNKNOWN_DEV = 9;
    private static int sFailures = 0;

    /** A holder without the field mVal. */
    static final class NoValHolder {
        public int mOther = 4;
    }

    /** A motion holder whose fields are declared in another order. */
    static final class ReversedMotionHolder {
        public int mTvUsec;
        public int mTvSec;
        public int mEvent;
        public int mRotLmh;
        public int mTraLmh;
        public short mC;
        public short mB;
        public short mA;
        public short mZ;
        public short mY;
        public short mX;
    }

    private ZvDllWrapperCheck() {}

    static void check(boolean isTrue, String what) {
        if (!isTrue) {
            ++sFailures;
            System.out.println("FAIL: " + what);
        }
    }

    static void checkEq(long expected, long actual, String what) {
        check(expected == actual, what + ": expected " + expected + ", got " + actual);
    }

    static void checkEq(String expected, String actual, String what) {
        check(expected.equals(actual), what + ": expected '" + expected + "' (" + expected.length()
                                           + "), got '" + actual + "' (" + actual.length() + ")");
    }

    static String repeat(char c, int n) {
        char[] chars = new char[n];
        Arrays.fill(chars, c);
        return new String(chars);
    }

    public static void main(String[] args) throws Exception {
        if (args[0].equals("natives")) {
            for (Method m : ZvDllWrapper.class.getDeclaredMethods())
                if (Modifier.isNative(m.getModifiers()))
                    System.out.println(m.getName());
            return;
        }
        System.load(args[1]);
        if (args[0].equals("daemon")) {
            checkDaemon();
        } else if (args[0].equals("wire")) {
            checkWire();
        } else {
            check(false, "unknown mode " + args[0]);
        }
        if (sFailures > 0)
            System.exit(1);
        System.out.println("CHECKS PASSED");
    }

    // ---- against a stand-in daemon ----

    static void checkWire() {
        checkEq(0, ZvDllWrapper.connect(), "connect");
        String text = "Gr\u00fc\u00dfe \u00c4pfel";
        checkEq(0, ZvDllWrapper.setState(new ZvTwoStringHolder("appl\u00e4", text)), "setState");
        checkEq(0, ZvDllWrapper.setState2(new ZvStringHolder(text)), "setState2");

        // Every byte of the stand-in's device info is 0xE4, a Latin-1 letter.
        ZvDevInfoHolder info = new ZvDevInfoHolder();
        checkEq(0, ZvDllWrapper.getDevInfo(0, info), "getDevInfo");
        checkEq(0xE4E4E4E4, info.mId, "getDevInfo id");
        checkEq(repeat('\u00e4', 15), info.mSerialNo, "getDevInfo serial number");
        checkEq(repeat('\u00e4', 63), info.mDescrptn, "getDevInfo description");

        // The stand-in answers each request with one and the same sample:
        // every byte 1, time stamp 1700000000 s 250000 us.
        ZvMotionHolder m = new ZvMotionHolder();
        checkEq(0, ZvDllWrapper.getStdData(0, m), "getStdData");
        check(m.mX == 257 && m.mY == 257 && m.mZ == 257 && m.mA == 257 && m.mB == 257
                  && m.mC == 257,
              "getStdData axes " + m.mX + " " + m.mY + " " + m.mZ + " " + m.mA + " " + m.mB
                  + " " + m.mC);
        checkEq(1700000000, m.mTvSec, "getStdData seconds");
        checkEq(250000, m.mTvUsec, "getStdData microseconds");
        ReversedMotionHolder r = new ReversedMotionHolder();
        checkEq(0, ZvDllWrapper.getStdData(0, r), "getStdData into another holder class");
        check(r.mX == m.mX && r.mY == m.mY && r.mZ == m.mZ && r.mA == m.mA && r.mB == m.mB
                  && r.mC == m.mC && r.mTraLmh == m.mTraLmh && r.mRotLmh == m.mRotLmh
                  && r.mEvent == m.mEvent && r.mTvSec == m.mTvSec && r.mTvUsec == m.mTvUsec,
              "another motion holder class gets the same sample");

        byte[] raw = new byte[28];
        checkEq(0, ZvDllWrapper.getRawData(0, raw), "getRawData");
        check(allAre(raw, 2), "getRawData bytes " + Arrays.toString(raw));
        byte[] leds = new byte[33];
        checkEq(0, ZvDllWrapper.getLedsEx(0, leds), "getLedsEx");
        check(allAre(leds, 5), "getLedsEx bytes " + Arrays.toString(leds));
        ZvByteHolder mode = new ZvByteHolder();
        checkEq(0, ZvDllWrapper.getStdMode(0, mode), "getStdMode");
        checkEq(3, mode.mVal, "getStdMode value");
        ZvIntHolder out = new ZvIntHolder(-3);
        checkEq(0, ZvDllWrapper.setDsplString(0, 1, "Gr\u00fc\u00dfe", out), "setDsplString");
        checkEq(0, out.mVal, "setDsplString output");
        checkWireDevPars();
        checkWireDevParsFullTexts();
        checkEq(0, ZvDllWrapper.disconnect(), "disconnect");
    }

    // The stand-in checks the bytes sent; its reply has every byte 1.
    static void checkWireDevPars() {
        ZvDevPars p = new ZvDevPars();
        p.mName = "Satz \u00fc";
        p.mFileName = "datei.cfg";
        p.mAs.mIsZRev = true;
        p.mKa.mWheelSlot = new short[30];
        p.mKa.mWheelSlot[27] = 0x1234;
        p.mKa.mWheelSlot[29] = 0x4321;
        p.mExecApplLoadCfgNum = 6;
        p.mFuncList[0].mName = "Men\u00fc \u00f1 \u00c4\u00d6\u00dc\u00e4\u00f6\u00df";
        p.mFuncList[1].mName = repeat('n', 40);
        p.mFuncList[1].mFunc = "run \u00fc";
        ZvKeyAssignment ka = p.mKa;
        short[] slots = p.mKa.mWheelSlot;
        ZvFunc last = p.mFuncList[139];
        checkEq(0, ZvDllWrapper.setDevPars(0, p), "setDevPars");
        check(p.mKa == ka && p.mKa.mWheelSlot == slots && p.mFuncList[139] == last,
              "setDevPars keeps the nested objects");
        // The reply's texts fill their arrays: they arrive whole.
        checkEq(repeat('\u0001', 64), p.mName, "reply mName");
        checkEq(repeat('\u0001', 256), p.mFileName, "reply mFileName");
        checkEq(0x01010101, p.mBs.mTraSens, "reply mBs.mTraSens");
        check(p.mBs.mIsDom && p.mAs.mIsCRev && p.mAs.mIsAutoFit, "reply booleans");
        checkEq(0x0101, p.mAs.mRotMhBnd, "reply mAs.mRotMhBnd");
        checkEq(0x01010101, p.mAs.mSens.mCSens, "reply mAs.mSens.mCSens");
        checkEq(0x0101, p.mKa.mWheelSlot[27], "reply wheel slot 27");
        checkEq(0x4321, p.mKa.mWheelSlot[29], "wheel slot 29 kept");
        checkEq(0x0101, p.mKa.mAnyStopped, "reply mKa.mAnyStopped");
        checkEq(0x01010101, p.mExecApplLoadCfgNum, "reply mExecApplLoadCfgNum");
        checkEq(0x01010101, p.mFuncList[139].mIdx, "reply function 139 index");
        checkEq(repeat('\u0001', 32), p.mFuncList[139].mName, "reply function 139 name");
        checkEq(repeat('\u0001', 256), p.mFuncList[139].mFunc, "reply function 139 text");
    }

    // Texts that fill their C arrays go out whole; the stand-in answers with
    // the same texts, which come back whole.
    static void checkWireDevParsFullTexts() {
        ZvDevPars p = new ZvDevPars();
        p.mName = repeat('N', 64);
        p.mFileName = repeat('F', 256);
        p.mFuncList[0].mName = repeat('n', 32);
        p.mFuncList[0].mFunc = repeat('t', 256);
        p.mFuncList[139].mName = repeat('m', 32);
        p.mFuncList[139].mFunc = repeat('u', 256);
        checkEq(0, ZvDllWrapper.setDevPars(0, p), "setDevPars with full texts");
        checkEq(repeat('N', 64), p.mName, "full reply mName");
        checkEq(repeat('F', 256), p.mFileName, "full reply mFileName");
        checkEq(repeat('n', 32), p.mFuncList[0].mName, "full reply function 0 name");
        checkEq(repeat('t', 256), p.mFuncList[0].mFunc, "full reply function 0 text");
        checkEq(repeat('m', 32), p.mFuncList[139].mName, "full reply function 139 name");
        checkEq(repeat('u', 256), p.mFuncList[139].mFunc, "full reply function 139 text");
    }

    static boolean allAre(byte[] bytes, int value) {
        for (byte b : bytes)
            if (b != value)
                return false;
        return true;
    }

    // ---- against the real daemon ----

    static void checkDaemon() throws Exception {
        checkEq(0, ZvDllWrapper.connect2(new ZvBoolHolder(false), new ZvStringHolder("javacheck")),
                "connect2");
        checkDaemonCalls();
        checkDeviceInfo();
        checkIntHolders();
        checkOtherHolders();
        checkLedArrays();
        checkRecords();
        checkDevParsRoundTrip();
        checkDevParsOfUnknownDevice();
        checkCommands();
        checkBrokenInputs();
        checkMotion();
        checkLocalCalls();
        checkEq(0, ZvDllWrapper.disconnect(), "disconnect");
    }

    static void checkDaemonCalls() {
        ZvTwoStringHolder vrsn = new ZvTwoStringHolder();
        checkEq(0, ZvDllWrapper.getDmnVrsn(vrsn), "getDmnVrsn");
        checkEq("2.8.7", vrsn.mVal1, "getDmnVrsn version");
        check(vrsn.mVal2.contains("zv_daemon"), "getDmnVrsn path: " + vrsn.mVal2);

        ZvThreeIntHolder num = new ZvThreeIntHolder();
        checkEq(0, ZvDllWrapper.getDevNum(num), "getDevNum");
        check(num.mVal1 == 1 && num.mVal2 == 1 && num.mVal3 == 0,
              "getDevNum " + num.mVal1 + " " + num.mVal2 + " " + num.mVal3);

        ZvTwoStringHolder fg = new ZvTwoStringHolder(null, null);
        checkEq(0, ZvDllWrapper.getFgAppl(fg), "getFgAppl");
        check(fg.mVal1 != null && fg.mVal2 != null, "getFgAppl writes both texts");

        ZvIntHolder par = new ZvIntHolder(-7);
        checkEq(0, ZvDllWrapper.getDaemonPar(2, par), "getDaemonPar");
        check(par.mVal != -7, "getDaemonPar writes mVal");
        int old = par.mVal;
        checkEq(0, ZvDllWrapper.setDaemonPar(2, par), "setDaemonPar");
        checkEq(old, par.mVal, "setDaemonPar echo");

        ZvIntHolder mode = new ZvIntHolder(0);
        checkEq(0, ZvDllWrapper.setMode(mode), "setMode");
        checkEq(0, mode.mVal, "setMode leaves its holder");
    }

    static void checkDeviceInfo() {
        ZvDevInfoHolder info = new ZvDevInfoHolder();
        info.mId = -1;
        checkEq(0, ZvDllWrapper.getDevInfo(0, info), "getDevInfo");
        checkEq(0, info.mId, "getDevInfo id");
        checkEq("ZV810001", info.mSerialNo, "getDevInfo serial number");
        ZvDevInfoHolder none = new ZvDevInfoHolder();
        none.mSerialNo = "old";
        checkEq(2, ZvDllWrapper.getDevInfo(UNKNOWN_DEV, none), "getDevInfo of an unknown device");
        checkEq("", none.mSerialNo, "getDevInfo of an unknown device writes the holder");
    }

    static void checkIntHolders() {
        ZvIntHolder h = new ZvIntHolder(-5);
        checkEq(2, ZvDllWrapper.getXTraSens(UNKNOWN_DEV, h), "getXTraSens of an unknown device");
        checkEq(0, h.mVal, "getXTraSens of an unknown device writes the holder");
        h.mVal = 16;
        checkEq(3, ZvDllWrapper.setXTraSens(0, h), "setXTraSens 16");
        checkEq(16, h.mVal, "setXTraSens 16 keeps the holder");
        h.mVal = 7;
        checkEq(0, ZvDllWrapper.setXTraSens(0, h), "setXTraSens 7");
        checkEq(7, h.mVal, "setXTraSens 7 reply");
        h.mVal = 0;
        checkEq(0, ZvDllWrapper.getXTraSens(0, h), "getXTraSens");
        checkEq(7, h.mVal, "getXTraSens value");
        h.mVal = 16;
        checkEq(3, ZvDllWrapper.setNullRad(0, h), "setNullRad 16");

        ZvTwoIntHolder two = new ZvTwoIntHolder();
        checkEq(0, ZvDllWrapper.getSens(0, two), "getSens");
        two.mVal1 = 15;
        two.mVal2 = 16;
        checkEq(3, ZvDllWrapper.setSens(0, two), "setSens 16");
        check(two.mVal1 == 15 && two.mVal2 == 16, "setSens 16 keeps the holder");
        checkEq(0, ZvDllWrapper.getFmwUpdtState(0, two), "getFmwUpdtState");

        ZvThreeIntHolder three = new ZvThreeIntHolder();
        three.mVal1 = 37;
        checkEq(3, ZvDllWrapper.setLeds(0, three), "setLeds out of range");
        checkEq(37, three.mVal1, "setLeds out of range keeps the holder");
        three.mVal3 = 256;
        checkEq(3, ZvDllWrapper.setLcdColor(0, three), "setLcdColor out of range");
        checkEq(256, three.mVal3, "setLcdColor out of range keeps the holder");

        ZvIntHolder led = new ZvIntHolder(16);
        checkEq(3, ZvDllWrapper.setLed(0, 1, led), "setLed 16");
        checkEq(16, led.mVal, "setLed 16 keeps the holder");
        checkEq(3, ZvDllWrapper.getLed(0, 33, led), "getLed of LED 33");
    }

    static void checkOtherHolders() {
        ZvByteHolder b = new ZvByteHolder();
        b.mVal = 8;
        checkEq(3, ZvDllWrapper.setStdMode(0, b), "setStdMode 8");
        checkEq(8, b.mVal, "setStdMode 8 keeps the holder");
        b.mVal = (byte) 200;
        checkEq(3, ZvDllWrapper.setCmprMode(0, b), "setCmprMode 200");

        ZvBoolHolder on = new ZvBoolHolder(true);
        checkEq(0, ZvDllWrapper.setZRotRev(0, on), "setZRotRev");
        on.mVal = false;
        checkEq(0, ZvDllWrapper.getZRotRev(0, on), "getZRotRev");
        check(on.mVal, "getZRotRev value");
        checkEq(0, ZvDllWrapper.getDom(0, on), "getDom");

        ZvStringHolder cfg = new ZvStringHolder();
        checkEq(0, ZvDllWrapper.getCfgFileName(0, cfg), "getCfgFileName");
        check(!cfg.mVal.isEmpty(), "getCfgFileName text");
    }

    static void checkLedArrays() {
        byte[] bad = new byte[33];
        bad[4] = 17;
        bad[5] = 3;
        byte[] badCopy = bad.clone();
        checkEq(3, ZvDllWrapper.setLedsEx(0, bad), "setLedsEx with 17");
        check(Arrays.equals(badCopy, bad), "setLedsEx with 17 leaves the array");
        bad[4] = -1;
        checkEq(3, ZvDllWrapper.setLedsEx(0, bad), "setLedsEx with -1 (255)");
        byte[] tooShort = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        checkEq(3, ZvDllWrapper.setLedsEx(0, tooShort), "setLedsEx with 10 elements");
        check(Arrays.equals(new byte[] {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, tooShort),
              "setLedsEx with 10 elements leaves the array");
        byte[] tooLong = new byte[34];
        tooLong[33] = 7;
        checkEq(3, ZvDllWrapper.getLedsEx(0, tooLong), "getLedsEx with 34 elements");
        checkEq(7, tooLong[33], "getLedsEx with 34 elements leaves the array");
        byte[] raw = new byte[27];
        raw[0] = 9;
        checkEq(3, ZvDllWrapper.getRawData(0, raw), "getRawData with 27 elements");
        checkEq(9, raw[0], "getRawData with 27 elements leaves the array");
    }

    static void checkRecords() {
        ZvBasicSettings bs = new ZvBasicSettings();
        checkEq(0, ZvDllWrapper.getBasicSettings(0, bs), "getBasicSettings");
        bs.mRotSens = 11;
        checkEq(0, ZvDllWrapper.setBasicSettings(0, bs), "setBasicSettings");
        bs.mRotSens = 0;
        checkEq(0, ZvDllWrapper.getBasicSettings(0, bs), "getBasicSettings again");
        checkEq(11, bs.mRotSens, "basic settings mRotSens");
        bs.mTraSens = 16;
        checkEq(3, ZvDllWrapper.setBasicSettings(0, bs), "setBasicSettings out of range");

        ZvAdvSens sens = new ZvAdvSens();
        checkEq(0, ZvDllWrapper.getAdvSens(0, sens), "getAdvSens");
        sens.mCSens = 2;
        checkEq(0, ZvDllWrapper.setAdvSens(0, sens), "setAdvSens");
        sens.mCSens = 0;
        checkEq(0, ZvDllWrapper.getAdvSens(0, sens), "getAdvSens again");
        checkEq(2, sens.mCSens, "adv sens mCSens");

        ZvAdvancedSettings as = new ZvAdvancedSettings();
        ZvAdvSens nested = as.mSens;
        checkEq(0, ZvDllWrapper.getAdvancedSettings(0, as), "getAdvancedSettings");
        check(as.mSens == nested, "getAdvancedSettings keeps the nested mSens");
        checkEq(2, as.mSens.mCSens, "advanced settings mSens.mCSens");
        as.mSendDelay = 33;
        as.mTraMhBnd = 1234;
        checkEq(0, ZvDllWrapper.setAdvancedSettings(0, as), "setAdvancedSettings");
        as.mSendDelay = 0;
        as.mTraMhBnd = 0;
        checkEq(0, ZvDllWrapper.getAdvancedSettings(0, as), "getAdvancedSettings again");
        checkEq(33, as.mSendDelay, "advanced settings mSendDelay");
        checkEq(1234, as.mTraMhBnd, "advanced settings mTraMhBnd");
    }

    static void checkDevParsRoundTrip() {
        ZvDevPars p = new ZvDevPars();
        ZvBasicSettings bs = p.mBs;
        ZvAdvancedSettings as = p.mAs;
        ZvAdvSens sens = p.mAs.mSens;
        ZvKeyAssignment ka = p.mKa;
        short[] slots = p.mKa.mWheelSlot;
        ZvFunc[] list = p.mFuncList;
        ZvFunc first = p.mFuncList[0];
        checkEq(0, ZvDllWrapper.getDevPars(0, p), "getDevPars");
        p.mName = "Satz \u00e4";
        p.mBs.mNullRadius = 3;
        p.mAs.mIsZRev = !p.mAs.mIsZRev;
        p.mAs.mRotMhBnd = 4321;
        p.mAs.mSens.mASens = 9;
        p.mKa.m2D3DB = 77;
        p.mKa.mAnyStopped = 78;
        p.mKa.mWheelSlot[0] = 79;
        p.mKa.mWheelSlot[27] = 80;
        p.mSysFuncNum = 70;
        p.mExecApplLoadCfgNum = 5;
        p.mFuncList[0].mName = "Men\u00fc";
        p.mFuncList[139].mIdx = 139;
        p.mFuncList[139].mFunc = "run \u00fc";
        boolean zRev = p.mAs.mIsZRev;
        checkEq(0, ZvDllWrapper.setDevPars(0, p), "setDevPars");
        ZvDevPars q = new ZvDevPars();
        checkEq(0, ZvDllWrapper.getDevPars(0, q), "getDevPars again");
        checkEq("Satz \u00e4", q.mName, "dev pars mName");
        checkEq(3, q.mBs.mNullRadius, "dev pars mBs.mNullRadius");
        check(q.mAs.mIsZRev == zRev, "dev pars mAs.mIsZRev");
        checkEq(4321, q.mAs.mRotMhBnd, "dev pars mAs.mRotMhBnd");
        checkEq(9, q.mAs.mSens.mASens, "dev pars mAs.mSens.mASens");
        checkEq(77, q.mKa.m2D3DB, "dev pars mKa.m2D3DB");
        checkEq(78, q.mKa.mAnyStopped, "dev pars mKa.mAnyStopped");
        checkEq(79, q.mKa.mWheelSlot[0], "dev pars wheel slot 0");
        checkEq(80, q.mKa.mWheelSlot[27], "dev pars wheel slot 27");
        checkEq(70, q.mSysFuncNum, "dev pars mSysFuncNum");
        checkEq(5, q.mExecApplLoadCfgNum, "dev pars mExecApplLoadCfgNum");
        checkEq("Men\u00fc", q.mFuncList[0].mName, "function 0 name (Latin-1 on the wire)");
        checkEq(139, q.mFuncList[139].mIdx, "function 139 index");
        checkEq("run \u00fc", q.mFuncList[139].mFunc, "function 139 text");
        check(p.mBs == bs && p.mAs == as && p.mAs.mSens == sens && p.mKa == ka
                  && p.mKa.mWheelSlot == slots && p.mFuncList == list && p.mFuncList[0] == first,
              "setDevPars keeps the nested objects");

        ZvDevPars defaults = new ZvDevPars();
        checkEq(0, ZvDllWrapper.getDefDevPars(0, defaults), "getDefDevPars");
        checkEq(0, ZvDllWrapper.setDevParsToDefaults(0, defaults), "setDevParsToDefaults");

        ZvDevPars nullElement = new ZvDevPars();
        nullElement.mFuncList[70] = null;
        checkEq(3, ZvDllWrapper.setDevPars(0, nullElement), "setDevPars with a null function");
        ZvDevPars shortList = new ZvDevPars();
        shortList.mFuncList = new ZvFunc[] {new ZvFunc()};
        checkEq(3, ZvDllWrapper.setDevPars(0, shortList), "setDevPars with one function");
        shortList.mKa.mWheelSlot = new short[40];
        shortList.mKa.mWheelSlot[30] = 55;
        checkEq(0, ZvDllWrapper.getDevPars(0, shortList), "getDevPars into a short function list");
        checkEq(55, shortList.mKa.mWheelSlot[30], "wheel slots from 28 on are kept");
    }

    static void checkDevParsOfUnknownDevice() {
        ZvDevPars p = new ZvDevPars();
        p.mName = "old";
        p.mBs.mTraSens = 5;
        p.mAs.mSens.mXSens = 6;
        p.mKa.mWheelSlot[3] = 7;
        p.mFuncList[2].mFunc = "old";
        p.mSysFuncNum = 8;
        checkEq(2, ZvDllWrapper.getDevPars(UNKNOWN_DEV, p), "getDevPars of an unknown device");
        check(p.mName.isEmpty() && p.mBs.mTraSens == 0 && p.mAs.mSens.mXSens == 0
                  && p.mKa.mWheelSlot[3] == 0 && p.mFuncList[2].mFunc.isEmpty()
                  && p.mSysFuncNum == 0,
              "getDevPars of an unknown device leaves zeros and empty texts");
    }

    static void checkCommands() {
        checkEq(0, ZvDllWrapper.pressKey(0, 1), "pressKey");
        checkEq(0, ZvDllWrapper.relKey(0, 1), "relKey");
        checkEq(3, ZvDllWrapper.pressKey(0, 17), "pressKey 17");
        checkEq(3, ZvDllWrapper.relKey(0, -1), "relKey -1");
        checkEq(3, ZvDllWrapper.triggerFunction(0, -1), "triggerFunction -1");
        checkEq(2, ZvDllWrapper.setStdZero(UNKNOWN_DEV), "setStdZero of an unknown device");
        checkEq(0, ZvDllWrapper.execCmd(0, new ZvStringHolder("2")), "execCmd");
        ZvIntHolder out = new ZvIntHolder(-3);
        checkEq(3, ZvDllWrapper.setDsplString(0, 1, repeat('x', 40), out), "setDsplString of 40");
        checkEq(0, ZvDllWrapper.saveDevPars(0, new ZvStringHolder("java_check")), "saveDevPars");
        ZvDevPars loaded = new ZvDevPars();
        checkEq(0, ZvDllWrapper.loadDevPars(0, new ZvStringHolder("java_check"), loaded),
                "loadDevPars");
    }

    static void checkBrokenInputs() {
        checkEq(3, ZvDllWrapper.getXTraSens(0, null), "getXTraSens(null)");
        checkEq(3, ZvDllWrapper.setXTraSens(0, null), "setXTraSens(null)");
        checkEq(3, ZvDllWrapper.setState(null), "setState(null)");
        checkEq(3, ZvDllWrapper.setState(new ZvTwoStringHolder("a", null)), "setState null text");
        checkEq(3, ZvDllWrapper.getDevPars(0, null), "getDevPars(null)");
        checkEq(3, ZvDllWrapper.setLedsEx(0, null), "setLedsEx(null)");
        checkEq(3, ZvDllWrapper.setDsplString(0, 0, null, new ZvIntHolder()), "setDsplString(null)");
        checkEq(3, ZvDllWrapper.fetchStdData(0, null), "fetchStdData(null)");
        checkEq(3, ZvDllWrapper.getDevNum(null), "getDevNum(null)");
        checkThrows(() -> ZvDllWrapper.getXTraSens(0, new NoValHolder()), "getXTraSens without mVal");
        checkThrows(() -> ZvDllWrapper.setXTraSens(0, new NoValHolder()), "setXTraSens without mVal");
        checkThrows(() -> ZvDllWrapper.execCmd(0, new NoValHolder()), "execCmd without mVal");
        String long300 = repeat('y', 300);
        checkEq(3, ZvDllWrapper.setState2(new ZvStringHolder(long300)), "setState2 of 300");
        checkEq(3, ZvDllWrapper.setState(new ZvTwoStringHolder("a", long300)), "setState of 300");
        ZvStringHolder connectName = new ZvStringHolder(long300);
        checkEq(3, ZvDllWrapper.connect2(new ZvBoolHolder(false), connectName), "connect2 of 300");
        checkEq(300, connectName.mVal.length(), "connect2 of 300 leaves the text");
        checkEq(0, ZvDllWrapper.connect2(new ZvBoolHolder(false), new ZvStringHolder("javacheck")),
                "connect2 again");
    }

    interface Call {
        int run();
    }

    static void checkThrows(Call call, String what) {
        try {
            call.run();
            check(false, what + ": no exception");
        } catch (NoSuchFieldError e) {
            // the holder lacks the field
        }
    }

    // The holder class of the threads' fetches is first used by them: its
    // field IDs are looked up while the others fetch.
    static void checkMotion() throws Exception {
        ZvMotionHolder m = new ZvMotionHolder();
        m.mEvent = 99;
        checkEq(0, ZvDllWrapper.getStdData(0, m), "getStdData");
        check(m.mEvent != 99, "getStdData writes the event");
        checkEq(2, ZvDllWrapper.fetchStdData(-2, m), "fetchStdData(-2)");

        AtomicInteger bad = new AtomicInteger();
        List<Thread> threads = new ArrayList<>();
        for (int t = 0; t < 4; ++t) {
            final int devIdx = t % 2 - 1;
            Thread thread = new Thread(() -> {
                for (int i = 0; i < 5; ++i) {
                    int rc = ZvDllWrapper.fetchStdData(devIdx, new ReversedMotionHolder());
                    if (rc != 0 && rc != 1)
                        bad.incrementAndGet();
                }
            });
            threads.add(thread);
            thread.start();
        }
        for (Thread thread : threads)
            thread.join();
        checkEq(0, bad.get(), "fetchStdData from four threads: other answers than 0 or 1");
    }

    static void checkLocalCalls() {
        ZvLogParsHolder log = new ZvLogParsHolder();
        log.mLogFile = null;
        checkEq(0, ZvDllWrapper.getDllLogPars(log), "getDllLogPars");
        check(log.mLogFile != null && !log.mLogFile.isEmpty(), "getDllLogPars log file");
        checkEq(0, ZvDllWrapper.setDllLogPars(log), "setDllLogPars");

        ZvBoolHolder running = new ZvBoolHolder(false);
        checkEq(0, ZvDllWrapper.isProcessRunning(new ZvStringHolder("zv_daemon"), running),
                "isProcessRunning");
        check(running.mVal, "isProcessRunning zv_daemon");
        running.mVal = true;
        checkEq(0, ZvDllWrapper.isProcessRunning(new ZvStringHolder("no_such_program"), running),
                "isProcessRunning of another name");
        check(!running.mVal, "isProcessRunning no_such_program");

        // The test that starts this program makes the key.
        String key = "Software\\ZvJavaCheck";
        checkEq(7, ZvDllWrapper.setCurrentUserRegValue(
                       new ZvThreeStringHolder("Software\\NoSuchKey", "javaCheck", "x")),
                "setCurrentUserRegValue under a missing key");
        checkEq(0, ZvDllWrapper.setCurrentUserRegValue(
                       new ZvThreeStringHolder(key, "javaCheck", "Wert \u00e4")),
                "setCurrentUserRegValue");
        ZvStringHolder value = new ZvStringHolder();
        ZvTwoStringHolder name = new ZvTwoStringHolder(key, "javaCheck");
        checkEq(0, ZvDllWrapper.queryCurrentUserRegValue(name, 1000, value),
                "queryCurrentUserRegValue with 1000");
        checkEq("Wert \u00e4", value.mVal, "queryCurrentUserRegValue value");
        checkEq(0, ZvDllWrapper.queryCurrentUserRegValue(name, 4, value),
                "queryCurrentUserRegValue with 4");
        checkEq("Wert", value.mVal, "queryCurrentUserRegValue cut value");
        checkEq(0, ZvDllWrapper.delCurrentUserRegValue(name), "delCurrentUserRegValue");
        value.mVal = "kept";
        checkEq(7, ZvDllWrapper.queryCurrentUserRegValue(name, 256, value),
                "queryCurrentUserRegValue of a deleted value");
        checkEq("", value.mVal, "queryCurrentUserRegValue of a deleted value writes the buffer");
        checkEq(3, ZvDllWrapper.queryCurrentUserRegValue(null, 256, value),
                "queryCurrentUserRegValue(null)");
    }
}
