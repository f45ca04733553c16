package zelvane.zv.dllwrapper;

/** Three texts into a native method; they travel as UTF-8. */
public class ZvThreeStringHolder {
    public String mVal1 = "";
    public String mVal2 = "";
    public String mVal3 = "";

    public ZvThreeStringHolder() {}

    public ZvThreeStringHolder(String val1, String val2, String val3) {
        mVal1 = val1;
        mVal2 = val2;
        mVal3 = val3;
    }
}
