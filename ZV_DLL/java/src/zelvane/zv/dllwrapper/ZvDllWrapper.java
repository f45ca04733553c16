package zelvane.zv.dllwrapper;

/**
 * The client library's functions for Java programs. Load the library first
 * (System.load with the path of libzv_api_64.so). Every method returns the
 * status of its C function; outputs are written into the holder and record
 * objects also when the call failed. Holders are found by their fields, so
 * any class with the right field names and types serves: an int holder has
 * an int mVal, a two-int holder mVal1 and mVal2, and so on (the Zv...Holder
 * classes of this package). A null argument answers 3 without a call.
 */
public final class ZvDllWrapper {
    private ZvDllWrapper() {}

    /** zvConnect. */
    public static native int connect();

    /** zvDisconnect. */
    public static native int disconnect();

    /** zvStop. */
    public static native int stop();

    /** zvConnect2. */
    public static native int connect2(Object noPidHolder, Object applNameHolder);

    /** zvSetState. */
    public static native int setState(Object applAndStateHolder);

    /** zvSetState2. */
    public static native int setState2(Object stateHolder);

    /** zvSetMode. */
    public static native int setMode(Object modeHolder);

    /** zvGetDaemonPar. */
    public static native int getDaemonPar(int parIdx, Object intHolder);

    /** zvSetDaemonPar. */
    public static native int setDaemonPar(int parIdx, Object intHolder);

    /** zvGetDmnVrsn. */
    public static native int getDmnVrsn(Object versionAndPathHolder);

    /** zvGetDevNum. */
    public static native int getDevNum(Object threeIntHolder);

    /** zvGetFgAppl. */
    public static native int getFgAppl(Object applAndStateHolder);

    /** zvGetDevInfo. */
    public static native int getDevInfo(int devIdx, Object devInfoHolder);

    /** zvGetDllLogPars. */
    public static native int getDllLogPars(Object logParsHolder);

    /** zvSetDllLogPars. */
    public static native int setDllLogPars(Object logParsHolder);

    /** zvIsProcessRunning. */
    public static native int isProcessRunning(Object exeNameHolder, Object boolHolder);

    /** zvSetCurrentUserRegValue. */
    public static native int setCurrentUserRegValue(Object keyNameValueHolder);

    /** zvQueryCurrentUserRegValue. */
    public static native int queryCurrentUserRegValue(Object keyAndNameHolder, int maxLen, Object valueHolder);

    /** zvDelCurrentUserRegValue. */
    public static native int delCurrentUserRegValue(Object keyAndNameHolder);

    /** zvGetDevPars. */
    public static native int getDevPars(int devIdx, ZvDevPars rec);

    /** zvGetDefDevPars. */
    public static native int getDefDevPars(int devIdx, ZvDevPars rec);

    /** zvSetDevParsToDefaults. */
    public static native int setDevParsToDefaults(int devIdx, ZvDevPars rec);

    /** zvSetDevPars. */
    public static native int setDevPars(int devIdx, ZvDevPars rec);

    /** zvLoadDevPars. */
    public static native int loadDevPars(int devIdx, Object fileNameHolder, ZvDevPars pars);

    /** zvGetBasicSettings. */
    public static native int getBasicSettings(int devIdx, ZvBasicSettings rec);

    /** zvSetBasicSettings. */
    public static native int setBasicSettings(int devIdx, ZvBasicSettings rec);

    /** zvGetAdvancedSettings. */
    public static native int getAdvancedSettings(int devIdx, ZvAdvancedSettings rec);

    /** zvSetAdvancedSettings. */
    public static native int setAdvancedSettings(int devIdx, ZvAdvancedSettings rec);

    /** zvGetAdvSens. */
    public static native int getAdvSens(int devIdx, ZvAdvSens rec);

    /** zvSetAdvSens. */
    public static native int setAdvSens(int devIdx, ZvAdvSens rec);

    /** zvGetXTraSens; the holder: a int holder (ZvIntHolder). */
    public static native int getXTraSens(int devIdx, Object holder);

    /** zvSetXTraSens; the holder: a int holder (ZvIntHolder). */
    public static native int setXTraSens(int devIdx, Object holder);

    /** zvGetYTraSens; the holder: a int holder (ZvIntHolder). */
    public static native int getYTraSens(int devIdx, Object holder);

    /** zvSetYTraSens; the holder: a int holder (ZvIntHolder). */
    public static native int setYTraSens(int devIdx, Object holder);

    /** zvGetZTraSens; the holder: a int holder (ZvIntHolder). */
    public static native int getZTraSens(int devIdx, Object holder);

    /** zvSetZTraSens; the holder: a int holder (ZvIntHolder). */
    public static native int setZTraSens(int devIdx, Object holder);

    /** zvGetXRotSens; the holder: a int holder (ZvIntHolder). */
    public static native int getXRotSens(int devIdx, Object holder);

    /** zvSetXRotSens; the holder: a int holder (ZvIntHolder). */
    public static native int setXRotSens(int devIdx, Object holder);

    /** zvGetYRotSens; the holder: a int holder (ZvIntHolder). */
    public static native int getYRotSens(int devIdx, Object holder);

    /** zvSetYRotSens; the holder: a int holder (ZvIntHolder). */
    public static native int setYRotSens(int devIdx, Object holder);

    /** zvGetZRotSens; the holder: a int holder (ZvIntHolder). */
    public static native int getZRotSens(int devIdx, Object holder);

    /** zvSetZRotSens; the holder: a int holder (ZvIntHolder). */
    public static native int setZRotSens(int devIdx, Object holder);

    /** zvGetNullRad; the holder: a int holder (ZvIntHolder). */
    public static native int getNullRad(int devIdx, Object holder);

    /** zvSetNullRad; the holder: a int holder (ZvIntHolder). */
    public static native int setNullRad(int devIdx, Object holder);

    /** zvGetLcd; the holder: a int holder (ZvIntHolder). */
    public static native int getLcd(int devIdx, Object holder);

    /** zvSetLcd; the holder: a int holder (ZvIntHolder). */
    public static native int setLcd(int devIdx, Object holder);

    /** zvGetSens; the holder: a two-int holder (ZvTwoIntHolder). */
    public static native int getSens(int devIdx, Object holder);

    /** zvSetSens; the holder: a two-int holder (ZvTwoIntHolder). */
    public static native int setSens(int devIdx, Object holder);

    /** zvGetSendDelay; the holder: a two-int holder (ZvTwoIntHolder). */
    public static native int getSendDelay(int devIdx, Object holder);

    /** zvSetSendDelay; the holder: a two-int holder (ZvTwoIntHolder). */
    public static native int setSendDelay(int devIdx, Object holder);

    /** zvGetFmwUpdtState; the holder: a two-int holder (ZvTwoIntHolder). */
    public static native int getFmwUpdtState(int devIdx, Object holder);

    /** zvGetStdMode; the holder: a byte holder (ZvByteHolder). */
    public static native int getStdMode(int devIdx, Object holder);

    /** zvSetStdMode; the holder: a byte holder (ZvByteHolder). */
    public static native int setStdMode(int devIdx, Object holder);

    /** zvGetCmprMode; the holder: a byte holder (ZvByteHolder). */
    public static native int getCmprMode(int devIdx, Object holder);

    /** zvSetCmprMode; the holder: a byte holder (ZvByteHolder). */
    public static native int setCmprMode(int devIdx, Object holder);

    /** zvGetTra; the holder: a boolean holder (ZvBoolHolder). */
    public static native int getTra(int devIdx, Object holder);

    /** zvSetTra; the holder: a boolean holder (ZvBoolHolder). */
    public static native int setTra(int devIdx, Object holder);

    /** zvGetXTra; the holder: a boolean holder (ZvBoolHolder). */
    public static native int getXTra(int devIdx, Object holder);

    /** zvSetXTra; the holder: a boolean holder (ZvBoolHolder). */
    public static native int setXTra(int devIdx, Object holder);

    /** zvGetYTra; the holder: a boolean holder (ZvBoolHolder). */
    public static native int getYTra(int devIdx, Object holder);

    /** zvSetYTra; the holder: a boolean holder (ZvBoolHolder). */
    public static native int setYTra(int devIdx, Object holder);

    /** zvGetZTra; the holder: a boolean holder (ZvBoolHolder). */
    public static native int getZTra(int devIdx, Object holder);

    /** zvSetZTra; the holder: a boolean holder (ZvBoolHolder). */
    public static native int setZTra(int devIdx, Object holder);

    /** zvGetXTraRev; the holder: a boolean holder (ZvBoolHolder). */
    public static native int getXTraRev(int devIdx, Object holder);

    /** zvSetXTraRev; the holder: a boolean holder (ZvBoolHolder). */
    public static native int setXTraRev(int devIdx, Object holder);

    /** zvGetYTraRev; the holder: a boolean holder (ZvBoolHolder). */
    public static native int getYTraRev(int devIdx, Object holder);

    /** zvSetYTraRev; the holder: a boolean holder (ZvBoolHolder). */
    public static native int setYTraRev(int devIdx, Object holder);

    /** zvGetZTraRev; the holder: a boolean holder (ZvBoolHolder). */
    public static native int getZTraRev(int devIdx, Object holder);

    /** zvSetZTraRev; the holder: a boolean holder (ZvBoolHolder). */
    public static native int setZTraRev(int devIdx, Object holder);

    /** zvGetRot; the holder: a boolean holder (ZvBoolHolder). */
    public static native int getRot(int devIdx, Object holder);

    /** zvSetRot; the holder: a boolean holder (ZvBoolHolder). */
    public static native int setRot(int devIdx, Object holder);

    /** zvGetXRot; the holder: a boolean holder (ZvBoolHolder). */
    public static native int getXRot(int devIdx, Object holder);

    /** zvSetXRot; the holder: a boolean holder (ZvBoolHolder). */
    public static native int setXRot(int devIdx, Object holder);

    /** zvGetYRot; the holder: a boolean holder (ZvBoolHolder). */
    public static native int getYRot(int devIdx, Object holder);

    /** zvSetYRot; the holder: a boolean holder (ZvBoolHolder). */
    public static native int setYRot(int devIdx, Object holder);

    /** zvGetZRot; the holder: a boolean holder (ZvBoolHolder). */
    public static native int getZRot(int devIdx, Object holder);

    /** zvSetZRot; the holder: a boolean holder (ZvBoolHolder). */
    public static native int setZRot(int devIdx, Object holder);

    /** zvGetXRotRev; the holder: a boolean holder (ZvBoolHolder). */
    public static native int getXRotRev(int devIdx, Object holder);

    /** zvSetXRotRev; the holder: a boolean holder (ZvBoolHolder). */
    public static native int setXRotRev(int devIdx, Object holder);

    /** zvGetYRotRev; the holder: a boolean holder (ZvBoolHolder). */
    public static native int getYRotRev(int devIdx, Object holder);

    /** zvSetYRotRev; the holder: a boolean holder (ZvBoolHolder). */
    public static native int setYRotRev(int devIdx, Object holder);

    /** zvGetZRotRev; the holder: a boolean holder (ZvBoolHolder). */
    public static native int getZRotRev(int devIdx, Object holder);

    /** zvSetZRotRev; the holder: a boolean holder (ZvBoolHolder). */
    public static native int setZRotRev(int devIdx, Object holder);

    /** zvGetDom; the holder: a boolean holder (ZvBoolHolder). */
    public static native int getDom(int devIdx, Object holder);

    /** zvSetDom; the holder: a boolean holder (ZvBoolHolder). */
    public static native int setDom(int devIdx, Object holder);

    /** zvSetLeds; the holder: a three-int holder (ZvThreeIntHolder). */
    public static native int setLeds(int devIdx, Object holder);

    /** zvSetLcdColor; the holder: a three-int holder (ZvThreeIntHolder). */
    public static native int setLcdColor(int devIdx, Object holder);

    /** zvGetLed. */
    public static native int getLed(int devIdx, int ledIdx, Object intHolder);

    /** zvSetLed. */
    public static native int setLed(int devIdx, int ledIdx, Object intHolder);

    /** zvSetLedsEx. */
    public static native int setLedsEx(int devIdx, byte[] leds);

    /** zvGetLedsEx. */
    public static native int getLedsEx(int devIdx, byte[] leds);

    /** zvGetRawData. */
    public static native int getRawData(int devIdx, byte[] raw);

    /** zvFetchStdData. */
    public static native int fetchStdData(int devIdx, Object motionHolder);

    /** requestStdData. */
    public static native int getStdData(int devIdx, Object motionHolder);

    /** zvSetStdZero. */
    public static native int setStdZero(int devIdx);

    /** zvPressKey. */
    public static native int pressKey(int devIdx, int value);

    /** zvRelKey. */
    public static native int relKey(int devIdx, int value);

    /** zvTriggerFunction. */
    public static native int triggerFunction(int devIdx, int value);

    /** zvGetCfgFilename. */
    public static native int getCfgFileName(int devIdx, Object stringHolder);

    /** zvSaveDevPars; the holder: a string holder (ZvStringHolder). */
    public static native int saveDevPars(int devIdx, Object holder);

    /** zvExecCmd; the holder: a string holder (ZvStringHolder). */
    public static native int execCmd(int devIdx, Object holder);

    /** zvSetDsplString. */
    public static native int setDsplString(int devIdx, int row, String text, Object intHolder);
}
